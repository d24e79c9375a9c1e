#include "machine/keyboard_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "machine/key_decoder.h"

namespace machine {

KeyboardSource::KeyboardSource(int input_fd)
    : input_fd_(input_fd),
      input_is_terminal_(input_fd >= 0 && isatty(input_fd) == 1),
      input_ended_(input_fd < 0 || fcntl(input_fd, F_GETFD) < 0) {}  // not open: ended

uint32_t KeyboardSource::QueueKeys(std::span<const uint16_t> keys) {
  uint32_t count = 0;
  for (uint16_t key : keys) {
    if (queue_.size() >= kMaxQueued) break;
    queue_.push_back(key);
    ++count;
  }
  return count;
}

KeyboardSource::Wait KeyboardSource::WaitForInput(int timeout_ms) const {
  std::vector<pollfd> fds;
  fds.push_back({input_fd_, POLLIN, 0});
  for (int fd : watch_fds_) fds.push_back({fd, POLLIN, 0});
  const int display_fd = hooks_ != nullptr ? hooks_->display_event_fd() : -1;
  fds.push_back({display_fd, POLLIN, 0});  // a negative descriptor is skipped by poll
  for (;;) {
    int n = poll(fds.data(), fds.size(), timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kReadable;  // let read() report the trouble
    if (n == 0) return Wait::kTimeout;
    // Input first: bytes already typed are taken before a watched event ends the wait.
    if (fds[0].revents != 0) return Wait::kReadable;
    for (std::size_t i = 1; i + 1 < fds.size(); ++i)
      if (fds[i].revents != 0) return Wait::kWatched;
    // Only the display's descriptor: it redraws, and the wait goes on.
    if (hooks_ != nullptr) hooks_->HandleDisplayEvents();
  }
}

bool KeyboardSource::ReadInput() {
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(input_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      input_ended_ = true;
      return false;
    }
    pending_.insert(pending_.end(), buffer, buffer + n);
    return true;
  }
}

KeyboardSource::Next KeyboardSource::TakeKey(bool wait) {
  if (!queue_.empty()) {
    uint16_t key = queue_.front();
    queue_.pop_front();
    return {Outcome::kKey, key};
  }
  for (;;) {
    while (!pending_.empty()) {
      DecodedKey decoded = DecodeKey(pending_, !input_ended_);
      if (decoded.status == DecodeStatus::kNeedMore) {
        // A pipe's sequence is complete with the bytes it has now; a terminal gets a moment.
        const int timeout = input_is_terminal_ ? kEscapeTimeoutMs : 0;
        const std::size_t before = pending_.size();
        if (WaitForInput(timeout) == Wait::kReadable) ReadInput();
        if (pending_.size() > before) continue;
        decoded = DecodeKey(pending_, false);
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(decoded.length));
      if (decoded.status == DecodeStatus::kKey) return {Outcome::kKey, decoded.key};
    }
    if (input_ended_) return {Outcome::kEnded};
    // Announced only when the wait will block: the last moment to show what the user answers.
    if (wait && hooks_ != nullptr && WaitForInput(0) == Wait::kTimeout) hooks_->InputWaitStarts();
    switch (WaitForInput(wait ? -1 : 0)) {
      case Wait::kTimeout:
        return {Outcome::kNothing};
      case Wait::kWatched:
        return {Outcome::kInterrupted};
      case Wait::kReadable:
        ReadInput();
        break;
    }
  }
}

}  // namespace machine
