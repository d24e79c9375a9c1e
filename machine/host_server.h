#pragma once
// The host's end of a guest's run: requests read from the connection's socket and served one
// at a time, to completion, until the child exits or the host is told to end.

#include "machine/guest_process.h"

namespace machine {

class Machine;

// Serves requests arriving on `socket_fd` until `pidfd` reports that the child exited
// (returns 0) or SIGTERM/SIGHUP arrives on `end_signals` (returns its number). A closed or
// broken socket stops the serving but not the wait for the child. Replies that the guest does
// not take (it died or stopped reading) are dropped. The socket must have SO_PASSCRED set: the
// sender of each request is the guest a hang-up goes to.
int ServeUntilChildExits(Machine& machine, int socket_fd, int pidfd, EndSignalsToFd& end_signals);

}  // namespace machine
