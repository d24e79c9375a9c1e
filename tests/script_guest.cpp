// A guest that plays an IDE from a script, for the end-to-end scenario tests.
//
//   script_guest SCRIPT RESULTS [ARGS...]
//
// It connects through KASE_MACHINE and runs SCRIPT one line at a time. Every failed check
// appends "FAIL line N: ..." to RESULTS; when the script has run to its end the last line
// written is "done". kase does not read the IDE's exit code, so RESULTS is the only verdict.
//
// Numbers: register values, addresses, bytes, words, key codes, interrupt numbers and
// datagram fields are hexadecimal; counts (ticks, lengths, exit and status codes) are decimal.
// Addresses are SEG:OFF. Strings are in double quotes with \" \\ \r \n \t \xHH escapes.
// Empty lines and lines starting with # are skipped. A line that does not parse, or a request
// that gets no reply (the machine is gone), ends the script with a FAIL line and no "done".
//
//   regs REG=V ...            defaults for every later `int` (all registers start at 0, flags 2)
//   int NN REG=V ...          INT NN with the defaults and these registers; REG is one of
//                             ax bx cx dx si di bp sp ds es ss cs ip flags, a byte half
//                             (ah al bh bl ch cl dh dl) or a flag bit (zf cf)
//   expect REG=V ...          checks the last reply
//   expect-unchanged [except REG ...]
//                             every register and the flags of the last reply equal the request
//   int-and-die NN REG=V ...  sends the request and is killed before the reply comes
//   keys K ...                KEYS; every code must be queued
//   shift HH                  SHIFT
//   clock read|freeze|run|set N|advance N
//   expect-clock N            the count the last clock line returned
//   poke SEG:OFF B ...        bytes into the machine's memory
//   pokew SEG:OFF W ...       16-bit words
//   text SEG:OFF "string"
//   fill SEG:OFF N B ...      N bytes of the byte pattern repeated
//   expect-mem SEG:OFF B ...  expect-word SEG:OFF W ...  expect-text SEG:OFF "string"
//   save NAME SEG:OFF N       keeps a copy of N bytes;  expect-saved NAME: they are unchanged
//   send OP ARG [W ...] [length=N]
//                             a raw datagram: the 40-byte record with OP and ARG, then the
//                             words, cut or zero-padded to N bytes; the reply must be 40
//                             bytes echoing OP and ARG
//   expect-status N           the status of the last `send`
//   run PROGRAM ARGS ...      starts PROGRAM as a child on the same machine and waits
//   expect-run N              the DOS error code of the last `run` (0: it ran)
//   expect-args ARG ...       this program's arguments after RESULTS are exactly these
//   echo TEXT                 TEXT and CR LF through INT 21h AH=40h on handle 1 (the text is
//                             put at 9000:0000 first: scripts keep their data elsewhere)
//   catch-hup                 counts SIGHUP instead of dying of it;  expect-hup N
//   announce                  writes "pid PID MACHINE" to RESULTS (MACHINE: KASE_MACHINE)

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/guest_connection.h"
#include "machine/protocol.h"
#include "machine/registers.h"
#include "tests/script_syntax.h"

namespace {

using machine::GuestConnection;
using machine::Registers;
using namespace script;

volatile sig_atomic_t hangups = 0;
void CountHangUp(int) {
  hangups = hangups + 1;
}

int SocketFd() {
  const char* value = std::getenv("KASE_MACHINE");
  return value == nullptr ? -1 : std::atoi(value);
}

class ScriptRunner {
 public:
  ScriptRunner(GuestConnection& machine, int results_fd, std::vector<std::string> own_args)
      : machine_(machine), results_fd_(results_fd), own_args_(std::move(own_args)) {}

  // Runs every line; false when the script could not go on (a bad line, a lost machine).
  bool Run(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_number_ = i + 1;
      if (!RunLine(lines[i])) return false;
    }
    return true;
  }

  void Write(const std::string& line) {
    const std::string bytes = line + "\n";
    ssize_t n = write(results_fd_, bytes.data(), bytes.size());
    (void)n;
  }

 private:
  void Fail(const std::string& what) {
    Write("FAIL line " + std::to_string(line_number_) + ": " + what);
  }
  bool Stop(const std::string& what) {
    Fail(what);
    return false;
  }
  bool BadLine() { return Stop("cannot parse the line"); }

  bool RunLine(const std::string& line) {
    if (line == "echo" || line.starts_with("echo ")) return Echo(line);
    std::optional<std::vector<Token>> parsed = Tokenize(line);
    if (!parsed) return BadLine();
    const std::vector<Token>& tokens = *parsed;
    if (tokens.empty() || tokens[0].text.starts_with('#')) return true;
    const std::string& op = tokens[0].text;
    std::span<const Token> args(tokens.begin() + 1, tokens.end());

    if (op == "regs") return Regs(args);
    if (op == "int" || op == "int-and-die") return Int(args, op == "int-and-die");
    if (op == "expect") return Expect(args);
    if (op == "expect-unchanged") return ExpectUnchanged(args);
    if (op == "keys") return Keys(args);
    if (op == "shift") return Shift(args);
    if (op == "clock") return ClockLine(args);
    if (op == "expect-clock") return ExpectNumber(args, last_clock_, "clock");
    if (op == "poke" || op == "pokew" || op == "expect-mem" || op == "expect-word")
      return MemoryLine(op, args);
    if (op == "text" || op == "expect-text") return TextLine(op == "expect-text", args);
    if (op == "fill") return Fill(args);
    if (op == "save" || op == "expect-saved") return Saved(op == "expect-saved", args);
    if (op == "send") return Send(args);
    if (op == "expect-status") return ExpectNumber(args, last_status_, "status");
    if (op == "run") return RunProgram(args);
    if (op == "expect-run") return ExpectNumber(args, last_run_, "run");
    if (op == "expect-args") return ExpectArgs(args);
    if (op == "catch-hup") {
      signal(SIGHUP, CountHangUp);
      return true;
    }
    if (op == "expect-hup") return ExpectNumber(args, static_cast<unsigned long>(hangups), "hup");
    if (op == "announce") {
      const char* m = std::getenv("KASE_MACHINE");
      Write("pid " + std::to_string(getpid()) + " " + (m ? m : ""));
      return true;
    }
    return BadLine();
  }

  bool Regs(std::span<const Token> args) {
    std::optional<std::vector<Assignment>> assignments = ParseAssignments(args);
    if (!assignments) return BadLine();
    for (const Assignment& a : *assignments)
      a.ref.Set(defaults_, a.value);
    return true;
  }

  bool Int(std::span<const Token> args, bool die) {
    if (args.empty()) return BadLine();
    std::optional<unsigned long> number = Hex(args[0].text);
    std::optional<std::vector<Assignment>> assignments = ParseAssignments(args.subspan(1));
    if (!number || *number > 0xFF || !assignments) return BadLine();
    Registers regs = defaults_;
    for (const Assignment& a : *assignments)
      a.ref.Set(regs, a.value);
    if (die) {
      machine::Message m;
      m.op = static_cast<uint16_t>(machine::Op::kInt);
      m.arg = static_cast<uint16_t>(*number);
      m.regs = regs;
      auto record = machine::EncodeMessage(m);
      send(SocketFd(), record.data(), record.size(), MSG_NOSIGNAL);
      raise(SIGKILL);
    }
    std::optional<Registers> reply = machine_.Interrupt(static_cast<uint8_t>(*number), regs);
    if (!reply) return Stop("no reply to INT " + Hex2(static_cast<unsigned>(*number)));
    request_ = regs;
    reply_ = *reply;
    return true;
  }

  bool Expect(std::span<const Token> args) {
    std::optional<std::vector<Assignment>> assignments = ParseAssignments(args);
    if (!assignments) return BadLine();
    for (const Assignment& a : *assignments) {
      const unsigned got = a.ref.Get(reply_);
      if (got != a.value) Fail(a.name + " is " + Hex4(got) + ", expected " + Hex4(a.value));
    }
    return true;
  }

  bool ExpectUnchanged(std::span<const Token> args) {
    std::vector<std::string> except;
    if (!args.empty()) {
      if (args[0].text != "except") return BadLine();
      for (const Token& t : args.subspan(1)) {
        if (!WordRegisters().contains(t.text)) return BadLine();
        except.push_back(t.text);
      }
    }
    for (const auto& [name, field] : WordRegisters()) {
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      if (reply_.*field != request_.*field)
        Fail(name + " changed from " + Hex4(request_.*field) + " to " + Hex4(reply_.*field));
    }
    return true;
  }

  bool Keys(std::span<const Token> args) {
    std::vector<uint16_t> keys;
    for (const Token& t : args) {
      std::optional<unsigned long> key = Hex(t.text);
      if (!key || *key > 0xFFFF) return BadLine();
      keys.push_back(static_cast<uint16_t>(*key));
    }
    std::optional<uint32_t> queued = machine_.QueueKeys(keys);
    if (!queued) return Stop("no reply to KEYS");
    if (*queued != keys.size())
      Fail("KEYS queued " + std::to_string(*queued) + " of " + std::to_string(keys.size()));
    return true;
  }

  bool Shift(std::span<const Token> args) {
    if (args.size() != 1) return BadLine();
    std::optional<unsigned long> flags = Hex(args[0].text);
    if (!flags || *flags > 0xFF) return BadLine();
    if (!machine_.SetShiftFlags(static_cast<uint8_t>(*flags))) return Stop("no reply to SHIFT");
    return true;
  }

  bool ClockLine(std::span<const Token> args) {
    if (args.empty()) return BadLine();
    static const std::map<std::string, machine::ClockOp> ops = {
        {"read", machine::ClockOp::kRead},
        {"freeze", machine::ClockOp::kFreeze},
        {"run", machine::ClockOp::kRun},
        {"set", machine::ClockOp::kSet},
        {"advance", machine::ClockOp::kAdvance}};
    auto it = ops.find(args[0].text);
    if (it == ops.end()) return BadLine();
    const bool takes_value =
        it->second == machine::ClockOp::kSet || it->second == machine::ClockOp::kAdvance;
    if (args.size() != (takes_value ? 2u : 1u)) return BadLine();
    std::optional<unsigned long> value = takes_value ? Dec(args[1].text) : 0ul;
    if (!value || *value > 0xFFFFFFFFul) return BadLine();
    std::optional<uint32_t> count = machine_.Clock(it->second, static_cast<uint32_t>(*value));
    if (!count) return Stop("no reply to CLOCK");
    last_clock_ = *count;
    return true;
  }

  bool ExpectNumber(std::span<const Token> args, unsigned long actual, const std::string& what) {
    if (args.size() != 1) return BadLine();
    std::optional<unsigned long> expected = Dec(args[0].text);
    if (!expected) return BadLine();
    if (actual != *expected)
      Fail(what + " is " + std::to_string(actual) + ", expected " + std::to_string(*expected));
    return true;
  }

  // poke, pokew, expect-mem, expect-word: an address and hexadecimal bytes or words.
  bool MemoryLine(const std::string& op, std::span<const Token> args) {
    if (args.size() < 2) return BadLine();
    std::optional<Address> at = ParseAddress(args[0].text);
    if (!at) return BadLine();
    const bool words = op == "pokew" || op == "expect-word";
    const bool check = op == "expect-mem" || op == "expect-word";
    uint16_t offset = at->offset;
    for (const Token& t : args.subspan(1)) {
      std::optional<unsigned long> value = Hex(t.text);
      if (!value || *value > (words ? 0xFFFFul : 0xFFul)) return BadLine();
      auto& memory = machine_.memory();
      const std::string where = Hex4(at->segment) + ":" + Hex4(offset);
      if (words && check && memory.Read16(at->segment, offset) != *value)
        Fail("word at " + where + " is " + Hex4(memory.Read16(at->segment, offset)) +
             ", expected " + Hex4(static_cast<unsigned>(*value)));
      if (!words && check && memory.Read8(at->segment, offset) != *value)
        Fail("byte at " + where + " is " + Hex2(memory.Read8(at->segment, offset)) + ", expected " +
             Hex2(static_cast<unsigned>(*value)));
      if (words && !check) memory.Write16(at->segment, offset, static_cast<uint16_t>(*value));
      if (!words && !check) memory.Write8(at->segment, offset, static_cast<uint8_t>(*value));
      offset = static_cast<uint16_t>(offset + (words ? 2 : 1));
    }
    return true;
  }

  std::string ReadBytes(Address at, std::size_t count) {
    std::string out(count, '\0');
    machine_.memory().ReadBytes(at.segment, at.offset,
                                std::span(reinterpret_cast<uint8_t*>(out.data()), count));
    return out;
  }

  bool TextLine(bool check, std::span<const Token> args) {
    if (args.size() != 2 || !args[1].quoted) return BadLine();
    std::optional<Address> at = ParseAddress(args[0].text);
    if (!at) return BadLine();
    const std::string& text = args[1].text;
    if (!check) {
      machine_.memory().WriteBytes(
          at->segment, at->offset,
          std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      return true;
    }
    const std::string got = ReadBytes(*at, text.size());
    if (got != text)
      Fail("text at " + args[0].text + " is \"" + Printable(got) + "\", expected \"" +
           Printable(text) + "\"");
    return true;
  }

  bool Fill(std::span<const Token> args) {
    if (args.size() < 3) return BadLine();
    std::optional<Address> at = ParseAddress(args[0].text);
    std::optional<unsigned long> count = Dec(args[1].text);
    if (!at || !count) return BadLine();
    std::vector<uint8_t> pattern;
    for (const Token& t : args.subspan(2)) {
      std::optional<unsigned long> b = Hex(t.text);
      if (!b || *b > 0xFF) return BadLine();
      pattern.push_back(static_cast<uint8_t>(*b));
    }
    for (unsigned long i = 0; i < *count; ++i)
      machine_.memory().Write8(at->segment, static_cast<uint16_t>(at->offset + i),
                               pattern[i % pattern.size()]);
    return true;
  }

  bool Saved(bool check, std::span<const Token> args) {
    if (check) {
      if (args.size() != 1) return BadLine();
      auto it = saved_.find(args[0].text);
      if (it == saved_.end()) return BadLine();
      const std::string now = ReadBytes(it->second.at, it->second.bytes.size());
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] == it->second.bytes[i]) continue;
        Fail(args[0].text + " differs first at byte " + std::to_string(i) + ": " +
             Hex2(static_cast<unsigned char>(now[i])) + ", was " +
             Hex2(static_cast<unsigned char>(it->second.bytes[i])));
        break;
      }
      return true;
    }
    if (args.size() != 3) return BadLine();
    std::optional<Address> at = ParseAddress(args[1].text);
    std::optional<unsigned long> count = Dec(args[2].text);
    if (!at || !count || *count > 0x10000) return BadLine();
    saved_[args[0].text] = {*at, ReadBytes(*at, *count)};
    return true;
  }

  bool Send(std::span<const Token> args) {
    if (args.size() < 2) return BadLine();
    std::optional<unsigned long> op = Hex(args[0].text);
    std::optional<unsigned long> arg = Hex(args[1].text);
    if (!op || !arg || *op > 0xFFFF || *arg > 0xFFFF) return BadLine();
    machine::Message m;
    m.op = static_cast<uint16_t>(*op);
    m.arg = static_cast<uint16_t>(*arg);
    auto record = machine::EncodeMessage(m);
    std::vector<uint8_t> datagram(record.begin(), record.end());
    std::optional<unsigned long> length;
    for (const Token& t : args.subspan(2)) {
      if (t.text.rfind("length=", 0) == 0) {
        length = Dec(t.text.substr(7));
        if (!length) return BadLine();
        continue;
      }
      std::optional<unsigned long> word = Hex(t.text);
      if (!word || *word > 0xFFFF) return BadLine();
      datagram.push_back(static_cast<uint8_t>(*word & 0xFF));
      datagram.push_back(static_cast<uint8_t>(*word >> 8));
    }
    if (length) datagram.resize(*length, 0);
    const int fd = SocketFd();
    if (send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) return Stop("send failed");
    uint8_t reply[machine::kMessageSize + 8];
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n != static_cast<ssize_t>(machine::kMessageSize))
      return Stop("reply of " + std::to_string(n) + " bytes");
    machine::Message answer = machine::DecodeMessage(std::span(reply, machine::kMessageSize));
    // A datagram too short to carry its op and arg has nothing to echo.
    if (datagram.size() >= 4 && (answer.op != m.op || answer.arg != m.arg))
      Fail("reply echoes op " + Hex4(answer.op) + " arg " + Hex4(answer.arg));
    last_status_ = answer.status;
    return true;
  }

  bool RunProgram(std::span<const Token> args) {
    if (args.empty()) return BadLine();
    std::vector<std::string> child_args;
    for (const Token& t : args.subspan(1))
      child_args.push_back(t.text);
    last_run_ = machine::RunChildAndWait(args[0].text, child_args);
    return true;
  }

  bool ExpectArgs(std::span<const Token> args) {
    std::vector<std::string> expected;
    for (const Token& t : args)
      expected.push_back(t.text);
    if (expected != own_args_) {
      std::string got;
      for (const std::string& a : own_args_)
        got += " [" + a + "]";
      Fail("arguments are" + got);
    }
    return true;
  }

  // Everything after "echo " goes out as it stands, followed by CR LF.
  bool Echo(const std::string& line) {
    std::string text = line.size() > 5 ? line.substr(5) : "";
    if (!text.empty() && text.back() == '\r') text.pop_back();
    text += "\r\n";
    constexpr uint16_t kScratch = 0x9000;  // the top of guest memory, clear of script data
    machine_.memory().WriteBytes(
        kScratch, 0, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Registers regs;
    regs.ax = 0x4000;
    regs.bx = 1;
    regs.cx = static_cast<uint16_t>(text.size());
    regs.ds = kScratch;
    std::optional<Registers> reply = machine_.Interrupt(0x21, regs);
    if (!reply) return Stop("no reply to the echo");
    if (reply->carry_flag() || reply->ax != text.size()) Fail("echo wrote " + Hex4(reply->ax));
    return true;
  }

  struct Snapshot {
    Address at;
    std::string bytes;
  };

  GuestConnection& machine_;
  int results_fd_;
  std::vector<std::string> own_args_;
  std::size_t line_number_ = 0;
  Registers defaults_;
  Registers request_;
  Registers reply_;
  unsigned long last_clock_ = 0;
  unsigned long last_run_ = 0;
  unsigned long last_status_ = 0;
  std::map<std::string, Snapshot> saved_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: script_guest SCRIPT RESULTS [ARGS...]\n", stderr);
    return 2;
  }
  const int results = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0644);
  if (results < 0) return 2;
  auto fail = [&](const char* what) {
    const std::string line = std::string("FAIL: ") + what + "\n";
    ssize_t n = write(results, line.data(), line.size());
    (void)n;
    return 1;
  };
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) return fail("cannot read the script");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);

  std::optional<GuestConnection> connection = GuestConnection::FromEnvironment();
  if (!connection) return fail("no machine");
  ScriptRunner runner(*connection, results, std::vector<std::string>(argv + 3, argv + argc));
  if (!runner.Run(lines)) return 1;
  runner.Write("done");
  return 0;
}
