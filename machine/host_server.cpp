#include "machine/host_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "machine/protocol.h"

namespace machine {
namespace {

struct Received {
  ssize_t length;  // the datagram's full length, even when it did not fit
  pid_t sender;    // -1 when the kernel did not say
};

Received Receive(int socket_fd, std::vector<uint8_t>& buffer) {
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(socket_fd, &message, MSG_DONTWAIT | MSG_TRUNC);
  pid_t sender = -1;
  if (n >= 0)
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials;
        std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
        sender = credentials.pid;
      }
  return {n, sender};
}

bool HasExited(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return pidfd >= 0 && poll(&p, 1, 0) == 1;
}

}  // namespace

int ServeUntilChildExits(Machine& machine, int socket_fd, int pidfd, EndSignalsToFd& end_signals) {
  // One byte more than the longest well-formed request, so an oversized one shows.
  std::vector<uint8_t> buffer(kMaxRequestSize + 1);
  bool socket_open = true;
  for (;;) {
    if (pidfd < 0 && !socket_open) return 0;  // nothing left to watch: the caller reaps
    TerminalHooks& hooks = machine.terminal_hooks();
    pollfd fds[4] = {{pidfd, POLLIN, 0},
                     {end_signals.signal_fd(), POLLIN, 0},
                     {socket_open ? socket_fd : -1, POLLIN, 0},
                     {hooks.display_event_fd(), POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[3].revents != 0) hooks.HandleDisplayEvents();
    if (fds[1].revents != 0)
      if (int signal = end_signals.TakeSignal(); signal != 0) return signal;
    if (fds[0].revents != 0) return 0;
    if (fds[2].revents == 0) continue;

    const Received received = Receive(socket_fd, buffer);
    const ssize_t n = received.length;
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) socket_open = false;
      continue;
    }
    if (n == 0 && (fds[2].revents & POLLHUP)) {  // every guest end is closed
      socket_open = false;
      continue;
    }
    // A request from one of the child's descendants: watch that process too, so a key wait
    // for it ends when it dies. One that is already gone waits for no reply.
    UniqueFd sender_pidfd;
    if (received.sender > 0 && received.sender != machine.child_pid()) {
      sender_pidfd = OpenPidFd(received.sender);
      if (!sender_pidfd.valid()) continue;
    }
    const std::size_t length = std::min(static_cast<std::size_t>(n), buffer.size());
    machine.set_requester(received.sender, sender_pidfd.get());
    const Message reply = machine.Serve(std::span(buffer.data(), length));
    machine.set_requester(-1, -1);
    // The connection is shared by the whole process tree: a reply to a process that died while
    // it was served would be read by the next one that asks.
    if (HasExited(sender_pidfd.valid() ? sender_pidfd.get() : pidfd)) continue;
    const auto bytes = EncodeMessage(reply);
    send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace machine
