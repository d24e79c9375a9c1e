#pragma once
// A pipe for tests: one end handed to the code under test as standard input or output.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "machine/unique_fd.h"

namespace machine::testing {

struct Pipe {
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end.Reset(fds[0]);
      write_end.Reset(fds[1]);
    }
  }
  // Everything written so far, without waiting for more.
  std::string ReadAvailable() const {
    std::string out;
    int flags = fcntl(read_end.get(), F_GETFL);
    fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = read(read_end.get(), buffer, sizeof buffer)) > 0)
      out.append(buffer, n);
    fcntl(read_end.get(), F_SETFL, flags);
    return out;
  }
  void Write(const std::string& bytes) const {
    ssize_t n = write(write_end.get(), bytes.data(), bytes.size());
    (void)n;
  }

  UniqueFd read_end;
  UniqueFd write_end;
};

}  // namespace machine::testing
