#pragma once
// Builders for the files the tests work on, written byte by byte from the format's layout so
// that they do not share any code with the reader and writer under test.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace grafter::testing {

using Bytes = std::vector<uint8_t>;

void Append16(Bytes& bytes, uint16_t value);
void Append32(Bytes& bytes, uint32_t value);
void AppendText(Bytes& bytes, std::string_view text);
void Put32At(Bytes& bytes, std::size_t at, uint32_t value);
uint32_t Get32At(const Bytes& bytes, std::size_t at);
Bytes Concat(const Bytes& first, const Bytes& second);

struct Resource {
  std::string key;
  Bytes data;
};

struct IndexHeader {
  int16_t capacity = 8;
  int16_t growth_step = 8;
  uint8_t equal_keys_allowed = 0;
};

// A block as a writer stores it: header, the resources' data in order, index, back-link.
Bytes BlockBytes(const std::vector<Resource>& resources, IndexHeader header = {});
// The offsets inside such a block.
std::size_t IndexOffsetOf(const Bytes& block);
std::size_t BlockSizeOf(const Bytes& block);

// An NE executable of `size` bytes (at least 80): a DOS header whose word at 3Ch points to an
// "NE" header at 40h, then a filler pattern, and "TAILDATA" as its last 8 bytes.
Bytes NeExecutable(std::size_t size);
// A DOS header leading to a header with the given two-letter signature at 40h ("PE", "LE"...).
Bytes ExecutableWithHeader(std::string_view signature, std::size_t size);
// An 8-byte trailing record.
Bytes Record(std::string_view tag, uint32_t size);

// An NE executable whose records jump between the two halves of the file: its last 8 bytes are
// an "NB02" record leading to the first half, which leads back to the second, `pairs` times,
// until a back-link leads to `block`, stored right after the NE header at 48h. A search reads
// 2 * pairs + 4 records to reach the block.
Bytes JumpingChain(std::size_t pairs, const Bytes& block);
// A DOS header whose word at 3Ch points straight at `block`, stored at 40h.
Bytes DosHeaderBefore(const Bytes& block);

// Bytes of text with many positions that a scan might land on.
Bytes PlainText();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
// Every file under `folder` (links not followed), by its path relative to the folder, with its
// bytes (a symbolic link's bytes are its target's name).
std::map<std::string, Bytes> Snapshot(const std::filesystem::path& folder);

}  // namespace grafter::testing
