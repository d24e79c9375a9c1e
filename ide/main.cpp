// bp.xxx: the reference IDE. Runs as a guest of the machine that started it and edits the file
// named on its command line.

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ide/command_line.h"
#include "ide/editor.h"
#include "ide/host_files.h"
#include "machine/guest_connection.h"

namespace {

class MachinePc : public ide::Pc {
 public:
  explicit MachinePc(machine::GuestConnection connection) : connection_(std::move(connection)) {}

  std::optional<machine::Registers> Int(uint8_t number, const machine::Registers& regs) override {
    return connection_.Interrupt(number, regs);
  }
  machine::Memory& memory() override { return connection_.memory(); }
  void Idle() override { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

 private:
  machine::GuestConnection connection_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::optional<machine::GuestConnection> connection = machine::GuestConnection::FromEnvironment();
  if (!connection) {
    std::fprintf(stderr, "bp.xxx: runs only on the machine that kase starts it on\n");
    return 1;
  }
  MachinePc pc(std::move(*connection));
  ide::HostFiles files;
  ide::Editor editor(pc, files, ide::FileArgument(args).value_or("noname.pas"));
  return editor.Run();
}
