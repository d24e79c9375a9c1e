#include "kase/dos_text_file.h"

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
  line = Text();
  uint8_t byte = 0;
  if (Peek(byte) == Next::kEnd) return false;
  char chunk[Text::kMaxLength];
  std::size_t kept = 0;
  while (Peek(byte) == Next::kByte) {
    Skip();
    if (byte == kCarriageReturn) {
      if (Peek(byte) == Next::kByte && byte == kLineFeed) Skip();
      break;
    }
    if (kept < Text::kMaxLength) chunk[kept++] = static_cast<char>(byte);
  }
  line = Text(std::string_view(chunk, kept));
  return true;
}

}  // namespace kase
