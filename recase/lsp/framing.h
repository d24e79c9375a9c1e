#pragma once
// The protocol's base layer: each message is a header block ("Content-Length: N", other fields
// ignored, each line ended by CR LF, a blank line after the last) followed by N bytes of JSON.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace recase::lsp {

// Where framed bytes come from: standard input in the server, a string in tests.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Blocks until some bytes arrive: the number read, 0 at the end of the input, -1 on an error.
  virtual long Read(std::span<char> out) = 0;
  // True when Read would return at once.
  virtual bool Ready() = 0;
};

// Reads a file descriptor; Ready polls it without waiting.
class FdInput : public ByteInput {
 public:
  explicit FdInput(int fd) : fd_(fd) {}
  long Read(std::span<char> out) override;
  bool Ready() override;

 private:
  int fd_;
};

enum class FrameStatus {
  kMessage,   // body holds one message
  kBadFrame,  // a header block that gives no usable length, or a body too large; error says why
  kEnd,       // the input ended (or failed): the client is gone
};

struct Frame {
  FrameStatus status = FrameStatus::kEnd;
  std::string body;
  std::string error;
};

class FrameReader {
 public:
  static constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;

  explicit FrameReader(ByteInput& input, std::size_t max_body_bytes = kMaxBodyBytes)
      : input_(input), max_body_bytes_(max_body_bytes) {}

  // The next frame, waiting for it. After kBadFrame reading goes on with the next header block.
  Frame Next();
  // The next frame if the client has sent all of it already, else nothing; never waits, so a
  // frame the client has only begun cannot hold up the ones before it.
  std::optional<Frame> NextIfComplete();

 private:
  // The next frame; without `wait`, nothing (and nothing consumed) unless it is all buffered.
  std::optional<Frame> Parse(bool wait);
  bool Fill();  // reads more into the buffer; false at the end of the input
  // The next header line (without its line end); false when it is not there and, with `wait`,
  // the input ended.
  bool NextLine(std::string& line, bool& too_long, bool wait);

  ByteInput& input_;
  std::size_t max_body_bytes_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// Writes one framed message to `fd`, all of it, retrying short writes. False when the descriptor
// can no longer be written (the client is gone).
bool WriteFrame(int fd, std::string_view body);
// The header block of a message whose body is `body_bytes` long.
std::string FrameHeader(std::size_t body_bytes);
// Writes all of `bytes` to `fd`, retrying short writes; false as WriteFrame.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace recase::lsp
