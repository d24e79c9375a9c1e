// The popup as the user sees it while it waits for a key: the test looks at the machine's
// text memory through the guest's descriptor of it and types on kase's standard input.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

constexpr std::size_t kMachineBytes = 0x110000;
constexpr std::size_t kTextMemory = 0xB8000;
constexpr std::size_t kBiosData = 0x400;

// The machine's memory, mapped read-only from a running guest's descriptor.
class MachineView {
 public:
  MachineView(pid_t guest, int memory_fd) {
    const std::string path = "/proc/" + std::to_string(guest) + "/fd/" + std::to_string(memory_fd);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    void* mapping = mmap(nullptr, kMachineBytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping != MAP_FAILED) bytes_ = static_cast<const uint8_t*>(mapping);
  }
  ~MachineView() {
    if (bytes_ != nullptr) munmap(const_cast<uint8_t*>(bytes_), kMachineBytes);
  }
  MachineView(const MachineView&) = delete;
  MachineView& operator=(const MachineView&) = delete;

  bool ok() const { return bytes_ != nullptr; }
  uint8_t Byte(std::size_t linear) const { return bytes_[linear]; }
  // One screen row of 80 cells as "c" per cell, with any attribute other than 07h shown
  // as "{c:AA}".
  std::string Row(int row) const {
    std::string out;
    for (int column = 0; column < 80; ++column) {
      const std::size_t cell = kTextMemory + 2 * (row * 80 + column);
      out.push_back(static_cast<char>(bytes_[cell]));
      if (bytes_[cell + 1] != 0x07) out += "{:" + std::to_string(bytes_[cell + 1]) + "}";
    }
    return out;
  }

 private:
  const uint8_t* bytes_ = nullptr;
};

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Each opening shows the hint for the flags as they are; F1 and F2 close it, toggling theirs.
TEST(PopupScreenScenario, HintRowNamesWhatF1AndF2WouldDo) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  std::string script = "announce\n";
  for (int i = 0; i < 4; ++i)
    script += "keys A200\nint 16 ah=11\nexpect ax=A200 zf=1\n";
  box.WriteFile("script", script);
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);

  std::optional<Announcement> guest = WaitForAnnouncement(box);
  ASSERT_TRUE(guest.has_value()) << "the guest did not announce itself";
  MachineView view(guest->pid, guest->memory_fd);
  ASSERT_TRUE(view.ok());

  const struct {
    const char* hint;
    const char* key;  // typed on the terminal side: F1 or F2
  } steps[] = {
      {"F1 - Turn off auto correction. F2 - Turn on auto save.", "\x1bOP"},
      {"F1 - Turn on auto correction. F2 - Turn on auto save.", "\x1bOQ"},
      {"F1 - Turn on auto correction. F2 - Turn off auto save.", "\x1bOP"},
      {"F1 - Turn off auto correction. F2 - Turn off auto save.", "\x1bOQ"},
  };
  for (const auto& step : steps) {
    const std::string top = Padded(" Insert word: ");
    const std::string bottom = Padded(step.hint);
    EXPECT_TRUE(WaitUntil([&] { return view.Row(0) == top && view.Row(24) == bottom; }))
        << "row 0:  [" << view.Row(0) << "]\nrow 24: [" << view.Row(24) << "]";
    // The cursor stands behind the prompt with shape 0607h.
    EXPECT_EQ(view.Byte(kBiosData + 0x50), 14);
    EXPECT_EQ(view.Byte(kBiosData + 0x51), 0);
    EXPECT_EQ(view.Byte(kBiosData + 0x60), 0x07);
    EXPECT_EQ(view.Byte(kBiosData + 0x61), 0x06);
    kase.Type(step.key);
  }
  KaseResult run = kase.Wait();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(box.ReadFile("result"), "pid " + std::to_string(guest->pid) + " " +
                                        std::to_string(guest->socket_fd) + "," +
                                        std::to_string(guest->memory_fd) + "\ndone\n");
}

// Ended while the popup waits for a key: kase ends the IDE and itself, and the word file is
// left alone.
TEST(PopupScreenScenario, EndSignalWhileThePopupWaits) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  box.WriteFile("script", "announce\nkeys A200 2D78\nint 16 ah=11\n");
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
  std::optional<Announcement> guest = WaitForAnnouncement(box);
  ASSERT_TRUE(guest.has_value()) << "the guest did not announce itself";
  MachineView view(guest->pid, guest->memory_fd);
  ASSERT_TRUE(view.ok());
  ASSERT_TRUE(WaitUntil([&] { return view.Row(0) == Padded(" Insert word: x"); }));
  kase.Signal(SIGTERM);
  KaseResult run = kase.Wait();
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_FALSE(ProcessRuns(guest->pid)) << "the IDE outlived kase";
  EXPECT_EQ(box.ReadFile("words"), "Begin\r\n");
}

}  // namespace
}  // namespace scenario
