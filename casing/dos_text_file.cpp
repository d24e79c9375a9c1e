#include "casing/dos_text_file.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kase {

namespace {
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;

// The first CR, LF or Ctrl-Z from p on, or `end`; sixteen bytes at a time where it can.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    const int found = _mm_movemask_epi8(ends);
    if (found != 0) return p + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  while (p != end && *p != kCarriageReturn && *p != kLineFeed && *p != kCtrlZ)
    ++p;
  return p;
}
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
  // Peek only where it has something to do: at the buffer's end, at Ctrl-Z, after the end.
  const bool byte_ready = !ended_ && pos_ < filled_ && buffer_[pos_] != kCtrlZ;
  if (!byte_ready && Peek(byte) == Next::kEnd) return false;
  {
    // Most lines lie whole in the buffer, with the byte behind a CR there as well.
    const uint8_t* begin = buffer_.data() + pos_;
    const uint8_t* end = buffer_.data() + filled_;
    const uint8_t* p = FindLineEnd(begin, end);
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
    const uint8_t* p = FindLineEnd(begin, end);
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
