#include "machine/guest_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "machine/guest_process.h"
#include "machine/protocol.h"
#include "machine/shared_memory.h"

namespace machine {
namespace {

std::optional<int> ParseDescriptor(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsSeqpacketSocket(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0, domain = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
  length = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
  return type == SOCK_SEQPACKET && domain == AF_UNIX;
}

bool PeerHungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void KeepInheritable(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

}  // namespace

std::optional<GuestConnection> GuestConnection::FromEnvironment() {
  const char* value = std::getenv("KASE_MACHINE");
  if (value == nullptr) return std::nullopt;
  std::string_view text = value;
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<int> socket_fd = ParseDescriptor(text.substr(0, comma));
  std::optional<int> memory_fd = ParseDescriptor(text.substr(comma + 1));
  if (!socket_fd || !memory_fd) return std::nullopt;
  if (!IsSeqpacketSocket(*socket_fd) || PeerHungUp(*socket_fd)) return std::nullopt;
  if (!IsMachineMemory(*memory_fd)) return std::nullopt;
  void* mapping = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, *memory_fd, 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  KeepInheritable(*socket_fd);
  KeepInheritable(*memory_fd);
  return GuestConnection(*socket_fd, *memory_fd, static_cast<uint8_t*>(mapping));
}

GuestConnection::GuestConnection(int socket_fd, int memory_fd, uint8_t* mapping)
    : socket_fd_(socket_fd),
      memory_fd_(memory_fd),
      mapping_(mapping),
      memory_(std::span<uint8_t>(mapping, kMemorySize)) {}

GuestConnection::GuestConnection(GuestConnection&& other) noexcept
    : socket_fd_(std::exchange(other.socket_fd_, -1)),
      memory_fd_(std::exchange(other.memory_fd_, -1)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      memory_(std::exchange(other.memory_, Memory(std::span<uint8_t>()))) {}

GuestConnection& GuestConnection::operator=(GuestConnection&& other) noexcept {
  if (this != &other) {
    if (mapping_ != nullptr) munmap(mapping_, kMemorySize);
    socket_fd_ = std::exchange(other.socket_fd_, -1);
    memory_fd_ = std::exchange(other.memory_fd_, -1);
    mapping_ = std::exchange(other.mapping_, nullptr);
    memory_ = std::exchange(other.memory_, Memory(std::span<uint8_t>()));
  }
  return *this;
}

// The descriptors stay open: they belong to the process and its children, which reach the
// same machine through them.
GuestConnection::~GuestConnection() {
  if (mapping_ != nullptr) munmap(mapping_, kMemorySize);
}

namespace {

// Sends one request and waits for its reply; nullopt when the host is gone or the reply is not
// the answer to this request.
std::optional<Message> Transact(int socket_fd, std::span<const uint8_t> request) {
  if (socket_fd < 0) return std::nullopt;
  ssize_t sent;
  do {
    sent = send(socket_fd, request.data(), request.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request.size())) return std::nullopt;
  uint8_t buffer[kMessageSize + 1];
  ssize_t received;
  do {
    received = recv(socket_fd, buffer, sizeof buffer, 0);
  } while (received < 0 && errno == EINTR);
  if (received != static_cast<ssize_t>(kMessageSize)) return std::nullopt;
  const Message sent_message = DecodeMessage(request);
  Message reply = DecodeMessage(std::span(buffer, kMessageSize));
  if (reply.op != sent_message.op || reply.arg != sent_message.arg ||
      reply.status != static_cast<uint16_t>(Status::kDone))
    return std::nullopt;
  return reply;
}

}  // namespace

std::optional<Registers> GuestConnection::Interrupt(uint8_t number, const Registers& regs) {
  Message m;
  m.op = static_cast<uint16_t>(Op::kInt);
  m.arg = number;
  m.regs = regs;
  std::optional<Message> reply = Transact(socket_fd_, EncodeMessage(m));
  if (!reply) return std::nullopt;
  return reply->regs;
}

std::optional<uint32_t> GuestConnection::QueueKeys(std::span<const uint16_t> keys) {
  if (keys.size() > 0xFFFF) keys = keys.first(0xFFFF);
  std::optional<Message> reply = Transact(socket_fd_, EncodeKeysRequest(keys));
  if (!reply) return std::nullopt;
  return reply->value;
}

bool GuestConnection::SetShiftFlags(uint8_t flags) {
  Message m;
  m.op = static_cast<uint16_t>(Op::kShift);
  m.value = flags;
  return Transact(socket_fd_, EncodeMessage(m)).has_value();
}

std::optional<uint32_t> GuestConnection::Clock(ClockOp op, uint32_t value) {
  Message m;
  m.op = static_cast<uint16_t>(Op::kClock);
  m.arg = static_cast<uint16_t>(op);
  m.value = value;
  std::optional<Message> reply = Transact(socket_fd_, EncodeMessage(m));
  if (!reply) return std::nullopt;
  return reply->value;
}

bool GuestConnection::WriteStdout(std::string_view bytes) {
  constexpr uint16_t kChunk = 0x1000;
  Registers alloc;
  alloc.ax = 0x4800;
  alloc.bx = kChunk / 16;
  std::optional<Registers> block = Interrupt(0x21, alloc);
  if (!block || block->carry_flag()) return false;
  const uint16_t segment = block->ax;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const std::string_view chunk = bytes.substr(0, kChunk);
    memory_.WriteBytes(segment, 0,
                       std::span(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
    Registers write;
    write.ax = 0x4000;
    write.bx = 1;
    write.cx = static_cast<uint16_t>(chunk.size());
    write.ds = segment;
    std::optional<Registers> written = Interrupt(0x21, write);
    ok = written && !written->carry_flag() && written->ax == chunk.size();
    bytes.remove_prefix(chunk.size());
  }
  Registers free;
  free.ax = 0x4900;
  free.es = segment;
  return Interrupt(0x21, free).has_value() && ok;
}

uint16_t RunChildAndWait(const std::string& program, const std::vector<std::string>& args) {
  // Like the host, this guest lets terminal signals go to its child while it waits.
  TerminalSignalsToChild terminal_signals;
  ChildSetup setup;
  setup.terminal_actions = &terminal_signals.previous();
  const StartedProcess started = StartProcess(program, args, CurrentEnvironment(), setup);
  if (started.dos_error != 0) return started.dos_error;
  WaitForExit(started.pid);
  return 0;
}

}  // namespace machine
