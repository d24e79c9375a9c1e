#include "grafter/test_fixtures.h"

#include <stdlib.h>

#include <algorithm>
#include <cassert>
#include <fstream>
#include <iterator>

namespace grafter::testing {

void Append16(Bytes& bytes, uint16_t value) {
  bytes.push_back(value & 0xFF);
  bytes.push_back(value >> 8);
}

void Append32(Bytes& bytes, uint32_t value) {
  Append16(bytes, value & 0xFFFF);
  Append16(bytes, value >> 16);
}

void AppendText(Bytes& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void Put32At(Bytes& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.at(at + i) = (value >> (8 * i)) & 0xFF;
}

uint32_t Get32At(const Bytes& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | bytes.at(at + i);
  return value;
}

Bytes Concat(const Bytes& first, const Bytes& second) {
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

Bytes BlockBytes(const std::vector<Resource>& resources, IndexHeader header) {
  Bytes data;
  Bytes index;
  Append16(index, static_cast<uint16_t>(resources.size()));
  Append16(index, static_cast<uint16_t>(header.capacity));
  Append16(index, static_cast<uint16_t>(header.growth_step));
  for (const Resource& resource : resources) {
    Append32(index, static_cast<uint32_t>(12 + data.size()));
    Append32(index, static_cast<uint32_t>(resource.data.size()));
    index.push_back(static_cast<uint8_t>(resource.key.size()));
    AppendText(index, resource.key);
    data.insert(data.end(), resource.data.begin(), resource.data.end());
  }
  index.push_back(header.equal_keys_allowed);

  const auto index_offset = static_cast<uint32_t>(12 + data.size());
  const auto block_size = static_cast<uint32_t>(index_offset + index.size());
  Bytes block;
  AppendText(block, "FBPR");
  Append32(block, block_size);
  Append32(block, index_offset);
  block.insert(block.end(), data.begin(), data.end());
  block.insert(block.end(), index.begin(), index.end());
  AppendText(block, "FBBL");
  Append32(block, block_size + 8);
  return block;
}

std::size_t IndexOffsetOf(const Bytes& block) {
  return Get32At(block, 8);
}
std::size_t BlockSizeOf(const Bytes& block) {
  return Get32At(block, 4);
}

Bytes ExecutableWithHeader(std::string_view signature, std::size_t size) {
  assert(size >= 80 && signature.size() == 2);
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>('a' + i % 26);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes[0x3D] = 0x00;
  bytes[0x40] = signature[0];
  bytes[0x41] = signature[1];
  std::string_view tail = "TAILDATA";
  std::copy(tail.begin(), tail.end(), bytes.end() - 8);
  return bytes;
}

Bytes NeExecutable(std::size_t size) {
  return ExecutableWithHeader("NE", size);
}

Bytes Record(std::string_view tag, uint32_t size) {
  Bytes bytes;
  AppendText(bytes, tag);
  Append32(bytes, size);
  return bytes;
}

Bytes JumpingChain(std::size_t pairs, const Bytes& block) {
  const std::size_t first = (0x48 + block.size() + 15) / 16 * 16;
  const std::size_t half = first + 16 * pairs + 16;
  const std::size_t size = 2 * half;
  Bytes bytes(size, 'x');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes[0x3D] = 0x00;
  bytes[0x40] = 'N';
  bytes[0x41] = 'E';
  std::copy(block.begin(), block.end(), bytes.begin() + 0x48);
  auto put_record = [&bytes](std::size_t at, std::string_view tag, int64_t size) {
    std::copy(tag.begin(), tag.end(), bytes.begin() + at);
    Put32At(bytes, at + 4, static_cast<uint32_t>(size));
  };
  // NB02 goes from position p to p - size: back to the first half, forward to the second.
  for (std::size_t i = 0; i < pairs; ++i) {
    const auto second = static_cast<int64_t>(size - 8 - 16 * i);
    const auto low = static_cast<int64_t>(first + 16 * i);
    const auto next_second = static_cast<int64_t>(size - 8 - 16 * (i + 1));
    put_record(second, "NB02", second - low);
    put_record(low, "NB02", i + 1 < pairs ? low - next_second : -16);
  }
  const std::size_t link = first + 16 * pairs;
  put_record(link, "FBBL", static_cast<int64_t>(link - 0x48 + 8));
  if (pairs == 0) put_record(size - 8, "NB02", static_cast<int64_t>(size - 8 - link));
  return bytes;
}

Bytes DosHeaderBefore(const Bytes& block) {
  Bytes bytes(0x40, 'm');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3C] = 0x40;
  bytes[0x3D] = 0x00;
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

Bytes PlainText() {
  Bytes bytes;
  AppendText(bytes, "program Hello;\r\nbegin\r\n  WriteLn('Hello, world');\r\nend.\r\n");
  return bytes;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "grafter-test-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  assert(made != nullptr);
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::map<std::string, Bytes> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      const std::string target = std::filesystem::read_symlink(entry.path()).string();
      files[name] = Bytes(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path().string());
    }
  }
  return files;
}

}  // namespace grafter::testing
