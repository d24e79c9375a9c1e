#include "recase/lsp/framing.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace recase::lsp {

namespace {

constexpr std::string_view kContentLength = "content-length";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

long FdInput::Read(std::span<char> out) {
  for (;;) {
    ssize_t n = read(fd_, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool FdInput::Ready() {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

bool FrameReader::Fill() {
  if (ended_) return false;
  // Consumed bytes are dropped before the buffer grows, so it never holds more than one
  // message and one read.
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[64 * 1024];
  long n = input_.Read(chunk);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool FrameReader::NextLine(std::string& line, bool& too_long, bool wait) {
  too_long = false;
  for (;;) {
    std::size_t end = buffer_.find('\n', pos_);
    if (end != std::string::npos) {
      std::size_t length = end - pos_;
      if (length > 0 && buffer_[end - 1] == '\r') --length;
      line.assign(buffer_, pos_, length);
      pos_ = end + 1;
      return true;
    }
    if (buffer_.size() - pos_ > kMaxHeaderBytes) {
      // No line end in sight: the bytes are no header; drop them and report.
      pos_ = buffer_.size();
      too_long = true;
      return true;
    }
    if (!wait || !Fill()) return false;
  }
}

Frame FrameReader::Next() {
  return *Parse(/*wait=*/true);
}

std::optional<Frame> FrameReader::NextIfComplete() {
  if (!ended_ && input_.Ready()) Fill();
  std::size_t start = pos_;
  std::optional<Frame> frame = Parse(/*wait=*/false);
  if (!frame) pos_ = start;  // Parse did not fill, so the bytes are still where they were
  return frame;
}

std::optional<Frame> FrameReader::Parse(bool wait) {
  Frame frame;
  bool any_header = false;
  bool has_length = false;
  std::size_t length = 0;
  std::string bad;
  std::size_t header_bytes = 0;
  std::string line;
  for (;;) {
    bool too_long = false;
    if (!NextLine(line, too_long, wait)) {
      if (!wait) return std::nullopt;
      return frame;  // kEnd
    }
    if (too_long) {
      frame.status = FrameStatus::kBadFrame;
      frame.error = "header line too long";
      return frame;
    }
    if (line.empty()) {
      if (!any_header) continue;  // blank lines between messages
      break;
    }
    any_header = true;
    header_bytes += line.size();
    if (header_bytes > kMaxHeaderBytes && bad.empty()) bad = "header block too long";
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;  // not a field; a usable length still counts
    if (!EqualsIgnoringCase(Trim(std::string_view(line).substr(0, colon)), kContentLength))
      continue;
    std::string_view value = Trim(std::string_view(line).substr(colon + 1));
    std::size_t parsed = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
      if (bad.empty()) bad = "Content-Length is not a number: " + std::string(value.substr(0, 40));
      continue;
    }
    has_length = true;
    length = parsed;
  }
  if (bad.empty() && !has_length) bad = "header block without Content-Length";
  if (!bad.empty()) {
    frame.status = FrameStatus::kBadFrame;
    frame.error = bad;
    return frame;
  }
  if (!wait && buffer_.size() - pos_ < length) return std::nullopt;
  bool keep = length <= max_body_bytes_;
  if (keep) frame.body.reserve(length);  // one block of the body's size, not a growing one
  // A body too large to hold is read and dropped, so the next message is found again.
  std::size_t left = length;
  while (left > 0) {
    if (pos_ == buffer_.size() && !Fill()) return Frame{};  // ended mid-body
    std::size_t take = std::min(left, buffer_.size() - pos_);
    if (keep) frame.body.append(buffer_, pos_, take);
    pos_ += take;
    left -= take;
  }
  if (!keep) {
    frame.status = FrameStatus::kBadFrame;
    frame.error = "message of " + std::to_string(length) + " bytes is too large";
    return frame;
  }
  frame.status = FrameStatus::kMessage;
  return frame;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string FrameHeader(std::size_t body_bytes) {
  return "Content-Length: " + std::to_string(body_bytes) + "\r\n\r\n";
}

bool WriteFrame(int fd, std::string_view body) {
  std::string message = FrameHeader(body.size());
  message.append(body);
  return WriteAll(fd, message);
}

}  // namespace recase::lsp
