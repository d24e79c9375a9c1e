#include "machine/host_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "machine/machine.h"
#include "machine/protocol.h"

namespace machine {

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

    // MSG_TRUNC makes recv report a datagram's full length even when it did not fit.
    ssize_t n = recv(socket_fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) socket_open = false;
      continue;
    }
    if (n == 0 && (fds[2].revents & POLLHUP)) {  // every guest end is closed
      socket_open = false;
      continue;
    }
    const std::size_t length = std::min(static_cast<std::size_t>(n), buffer.size());
    const Message reply = machine.Serve(std::span(buffer.data(), length));
    const auto bytes = EncodeMessage(reply);
    send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace machine
