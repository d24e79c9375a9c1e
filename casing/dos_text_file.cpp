#include "casing/dos_text_file.h"

#include <algorithm>
#include <cstring>

namespace kase {

namespace {
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;
}  // namespace

DosTextReader::Next DosTextReader::Peek(uint8_t& byte) {
  if (ended_) return Next::kEnd;
  if (pos_ == filled_) {
    long n = source_.Read(buffer_);
    if (n <= 0) {
      failed_ = n < 0;
      ended_ = true;
      return Next::kEnd;
    }
    pos_ = 0;
    filled_ = n;
  }
  byte = buffer_[pos_];
  if (byte == kCtrlZ) {
    ended_ = true;
    return Next::kEnd;
  }
  return Next::kByte;
}

bool DosTextReader::NextLine(Text& line) {
  std::string_view view;
  if (!NextLineView(view)) return false;
  line = Text(view);
  return true;
}

bool DosTextReader::NextLineView(std::string_view& line) {
  uint8_t byte = 0;
  if (Peek(byte) == Next::kEnd) return false;
  {
    // Most lines lie whole in the buffer, with the byte behind a CR there as well.
    const uint8_t* begin = buffer_.data() + pos_;
    const uint8_t* end = buffer_.data() + filled_;
    const uint8_t* p = begin;
    while (p != end && *p != kCarriageReturn && *p != kLineFeed && *p != kCtrlZ)
      ++p;
    if (p != end && (*p != kCarriageReturn || p + 1 != end)) {
      const auto run = static_cast<std::size_t>(p - begin);
      line =
          std::string_view(reinterpret_cast<const char*>(begin), std::min(run, Text::kMaxLength));
      pos_ += static_cast<long>(run);
      if (*p != kCtrlZ) {  // a Ctrl-Z stays, so that Peek ends the file
        ++pos_;
        if (*p == kCarriageReturn && buffer_[pos_] == kLineFeed) ++pos_;
      }
      return true;
    }
  }
  std::size_t length = 0;
  while (Peek(byte) == Next::kByte) {
    // Take the run of ordinary bytes in the buffer at once.
    const uint8_t* begin = buffer_.data() + pos_;
    const uint8_t* end = buffer_.data() + filled_;
    const uint8_t* p = begin;
    while (p != end && *p != kCarriageReturn && *p != kLineFeed && *p != kCtrlZ)
      ++p;
    std::size_t run = static_cast<std::size_t>(p - begin);
    std::size_t take = std::min(run, Text::kMaxLength - length);
    std::memcpy(kept_.data() + length, begin, take);
    length += take;
    pos_ += static_cast<long>(run);
    if (p == end || *p == kCtrlZ) continue;  // refill, or let Peek end the file
    const bool carriage_return = *p == kCarriageReturn;
    Skip();  // the CR or the LF
    if (carriage_return && Peek(byte) == Next::kByte && byte == kLineFeed) Skip();
    break;
  }
  line = std::string_view(kept_.data(), length);
  return true;
}

}  // namespace kase
