#pragma once
// Where keys come from: the KEYS queue (the user's hands, driven by tests and tools) first,
// then standard input decoded into PC key codes. The BIOS keyboard takes one key at a time,
// only when its buffer is empty and a program reads or checks, so keys queued ahead are typed
// exactly when the program waits for them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "machine/terminal_hooks.h"

namespace machine {

class KeyboardSource {
 public:
  static constexpr std::size_t kMaxQueued = 4096;
  // How long a terminal may take to finish an escape sequence before the ESC stands alone.
  static constexpr int kEscapeTimeoutMs = 50;

  // `input_fd` is standard input (borrowed, never closed); -1 means not open. Whether it is a
  // terminal is decided here.
  explicit KeyboardSource(int input_fd);

  // Appends keys to the queue, as many as fit under kMaxQueued; returns how many were queued.
  uint32_t QueueKeys(std::span<const uint16_t> keys);
  std::size_t queued() const { return queue_.size(); }

  enum class Outcome {
    kKey,          // `key` is the next key
    kNothing,      // no key now (a check that found nothing on an open input)
    kEnded,        // the queue is empty and the input has ended: no key will ever come
    kInterrupted,  // a watched descriptor became readable while waiting
  };
  struct Next {
    Outcome outcome;
    uint16_t key = 0;
  };
  // The next key. With `wait` it blocks until a key arrives, the input ends, or a watched
  // descriptor becomes readable; without it, it only takes what is already there.
  Next TakeKey(bool wait);

  // Descriptors that end any wait when readable (the running child's pidfd, the host's signal
  // descriptor). They are polled, never read.
  void set_watch_fds(std::vector<int> fds) { watch_fds_ = std::move(fds); }
  void set_input_is_terminal(bool is_terminal) { input_is_terminal_ = is_terminal; }
  void set_hooks(TerminalHooks* hooks) { hooks_ = hooks; }

 private:
  enum class Wait { kReadable, kTimeout, kWatched };
  Wait WaitForInput(int timeout_ms) const;
  // Reads what the input has now into pending_; false when it has ended.
  bool ReadInput();

  std::deque<uint16_t> queue_;
  int input_fd_;
  bool input_is_terminal_;
  bool input_ended_;
  std::vector<uint8_t> pending_;  // bytes read but not yet decoded
  std::vector<int> watch_fds_;
  TerminalHooks* hooks_ = nullptr;
};

}  // namespace machine
