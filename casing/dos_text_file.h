#pragma once
// Reads text lines as DOS writes them and as Linux editors do: a line ends at CR, at CR LF or at
// a lone LF; Ctrl-Z ends the file; of each line the first 255 characters count and the rest of
// the line is skipped. The configuration file and the word file both use it.

#include <array>
#include <cstdint>
#include <string_view>

#include "casing/file_system.h"
#include "casing/text.h"

namespace kase {

class DosTextReader {
 public:
  explicit DosTextReader(ByteSource& source) : source_(source) {}

  // Reads the next line into `line`. False at the end of the file or after a read error.
  bool NextLine(Text& line);
  // The same, as a view that stays valid until the next read: a line that lies whole in the
  // buffer is not copied.
  bool NextLineView(std::string_view& line);
  bool failed() const { return failed_; }

 private:
  enum class Next { kByte, kEnd };
  // The next byte of the data, or kEnd at the end of the data, a Ctrl-Z or a read error.
  Next Peek(uint8_t& byte);
  void Skip() { ++pos_; }

  ByteSource& source_;
  std::array<uint8_t, 65536> buffer_;
  std::array<char, Text::kMaxLength> kept_;  // a line that the buffer's refill cut
  long pos_ = 0;
  long filled_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace kase
