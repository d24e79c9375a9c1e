// Loads or saves the word file through the dictionary's own code, for timing from outside.
//
//   words_bench load FILE        loads FILE as WORDS and prints the word count
//   words_bench save FILE OUT    loads FILE, then writes the dictionary to OUT and prints the
//                                seconds the save took
//   words_bench popup-save FILE OUT
//                                the same, but the save as kase's popup makes it: through kase's
//                                own file view, under the lock for word files, OUT replaced whole
//                                and put on the disk
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "casing/dictionary/word_file.h"
#include "kase/keyboard/word_popup.h"
#include "kase/platform/dos_file_system.h"

namespace {

using namespace kase;

// Host files named as they are, for timing only: the program itself goes through the machine.
class HostSource : public ByteSource {
 public:
  explicit HostSource(int fd) : fd_(fd) {}
  ~HostSource() override { close(fd_); }
  long Read(std::span<uint8_t> out) override { return read(fd_, out.data(), out.size()); }

 private:
  int fd_;
};

class HostReplacement : public FileReplacement {
 public:
  HostReplacement(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
  ~HostReplacement() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Write(std::span<const uint8_t> bytes) override {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  bool Commit(FileLock*) override {
    bool ok = close(fd_) == 0;
    fd_ = -1;
    return ok && rename((name_ + ".new").c_str(), name_.c_str()) == 0;
  }

 private:
  std::string name_;
  int fd_;
};

std::string HostName(std::string_view name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class HostFiles : public FileSystem {
 public:
  std::optional<uint8_t> GetAttributes(std::string_view name) override {
    struct stat st;
    if (stat(HostName(name).c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
  }
  bool SetAttributes(std::string_view, uint8_t) override { return true; }
  std::optional<FileStamp> Stamp(std::string_view) override { return std::nullopt; }
  std::unique_ptr<ByteSource> OpenRead(std::string_view name) override {
    int fd = open(HostName(name).c_str(), O_RDONLY);
    return fd < 0 ? nullptr : std::make_unique<HostSource>(fd);
  }
  std::unique_ptr<FileReplacement> Create(std::string_view name) override {
    std::string path = HostName(name);
    int fd = open((path + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd < 0 ? nullptr : std::make_unique<HostReplacement>(path, fd);
  }
  LockResult LockForChange(std::string_view, std::chrono::milliseconds) override {
    return {LockStatus::kFailed, nullptr};  // timing only: no other writer
  }
  bool CreateFolder(std::string_view) override { return false; }  // the bench writes no folders
};

class StdoutConsole : public Console {
 public:
  void Write(std::string_view bytes) override { fwrite(bytes.data(), 1, bytes.size(), stdout); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: words_bench load FILE | save FILE OUT | popup-save FILE OUT\n");
    return 2;
  }
  std::string mode = argv[1];
  HostFiles files;
  StdoutConsole console;
  WordLists lists;
  // The file is looked up as "words" on a search path made of its own directory.
  LoadWordsResult loaded = LoadWords(files, argv[2], lists, console);
  if (loaded.exit_code != 0) return loaded.exit_code;
  if (mode == "load") {
    ReportWordCount(lists, console);
    return 0;
  }
  if (mode == "save" && argc == 4) {
    auto start = std::chrono::steady_clock::now();
    bool ok = SaveWords(files, argv[3], lists, console);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("%.6f\n", took.count());
    return ok ? 0 : 1;
  }
  if (mode == "popup-save" && argc == 4) {
    DosFileSystem dos_files;
    auto start = std::chrono::steady_clock::now();
    LockResult lock = dos_files.LockForChange(argv[3], kWordsLockWait);
    bool ok = lock.status == LockStatus::kHeld &&
              SaveWords(dos_files, argv[3], lists, console, lock.lock.get());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("%.6f\n", took.count());
    return ok ? 0 : 1;
  }
  fprintf(stderr, "usage: words_bench load FILE | save FILE OUT | popup-save FILE OUT\n");
  return 2;
}
