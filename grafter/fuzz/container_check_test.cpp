// A short, repeatable run of the fuzzer's body: mutations of valid files from a fixed seed.
#include "grafter/fuzz/container_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <limits>
#include <random>
#include <set>

#include "grafter/resource_container.h"
#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::BlockBytes;
using testing::Bytes;
using testing::Concat;
using testing::ExecutableWithHeader;
using testing::NeExecutable;
using testing::PlainText;
using testing::Record;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::vector<Bytes> ValidFiles() {
  const Bytes block = BlockBytes({{"", Text("zero")}, {"ICON", Text("pixels")}, {"Z", {}}});
  const Bytes exe = NeExecutable(120);
  const Bytes exe_with_block = Concat(exe, block);
  return {
      block,
      exe,
      exe_with_block,
      Concat(Concat(exe_with_block, Text("debug")), Record("NB02", 13)),
      Concat(Concat(exe_with_block, Text("8 bytes!")), Record("FBHF", 0)),
      ExecutableWithHeader("PE", 120),
      PlainText(),
      {},
  };
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  Bytes Mutate(Bytes bytes) {
    const int count = Pick(1, 4);
    for (int i = 0; i < count; ++i)
      MutateOnce(bytes);
    return bytes;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::size_t Place(const Bytes& bytes) {
    return bytes.empty() ? 0
                         : static_cast<std::size_t>(Pick(0, static_cast<int>(bytes.size()) - 1));
  }

  void MutateOnce(Bytes& bytes) {
    static constexpr std::array<std::string_view, 8> kTags = {"MZ", "NE", "FB", "NB",
                                                              "PR", "BL", "HF", "02"};
    const auto size = static_cast<int32_t>(bytes.size());
    const std::array<int32_t, 9> values = {
        0, -1, 8, 12, size, -size, size - 8, std::numeric_limits<int32_t>::max(), Pick(-64, 64)};
    switch (Pick(0, 5)) {
      case 0:
        if (!bytes.empty()) bytes[Place(bytes)] ^= static_cast<uint8_t>(1 << Pick(0, 7));
        break;
      case 1: {
        const std::string_view tag = kTags[Pick(0, kTags.size() - 1)];
        const std::size_t at = Place(bytes);
        for (std::size_t i = 0; i < 2 && at + i < bytes.size(); ++i)
          bytes[at + i] = tag[i];
        break;
      }
      case 2: {
        const auto value = static_cast<uint32_t>(values[Pick(0, values.size() - 1)]);
        const std::size_t at = Place(bytes);
        for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
          bytes[at + i] = value >> (8 * i);
        break;
      }
      case 3:
        bytes.resize(Place(bytes));
        break;
      case 4: {
        const std::size_t at = Place(bytes);
        for (int i = Pick(1, 16); i > 0; --i)
          bytes.insert(bytes.begin() + at, Pick(0, 255));
        break;
      }
      case 5: {
        if (bytes.size() < 16) break;
        const std::size_t from = Place(bytes);
        const std::size_t length = std::min<std::size_t>(Pick(8, 64), bytes.size() - from);
        const Bytes chunk(bytes.begin() + from, bytes.begin() + from + length);
        bytes.insert(bytes.begin() + Place(bytes), chunk.begin(), chunk.end());
        break;
      }
    }
  }

  std::mt19937 random_;
};

ScanEnd FoundIn(const Bytes& bytes) {
  const int descriptor = ::memfd_create("grafter-test", MFD_CLOEXEC);
  if (descriptor < 0 ||
      ::write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return ScanEnd::kReadFailed;
  }
  return OpenContainer(FileStream::Adopt(descriptor)).found;
}

TEST(ContainerCheckTest, ValidFilesPass) {
  for (const Bytes& file : ValidFiles())
    EXPECT_EQ(CheckContainer(file), "");
}

TEST(ContainerCheckTest, FixedSeedMutationsPass) {
  const std::vector<Bytes> valid = ValidFiles();
  Mutator mutator(20261212);
  std::set<ScanEnd> ends;
  for (int round = 0; round < 4000; ++round) {
    const Bytes input = mutator.Mutate(valid[round % valid.size()]);
    const std::string problem = CheckContainer(input);
    ASSERT_EQ(problem, "") << "input " << round << " of " << input.size() << " bytes";
    ends.insert(FoundIn(input));
  }
  // The mutations have to reach every way a search can end, or the run proves little.
  for (ScanEnd end : {ScanEnd::kFound, ScanEnd::kNotFound, ScanEnd::kLoop, ScanEnd::kOutsideFile,
                      ScanEnd::kNotNeExecutable, ScanEnd::kDeadEnd, ScanEnd::kDamagedIndex}) {
    EXPECT_TRUE(ends.contains(end)) << Describe(end);
  }
}

}  // namespace
}  // namespace grafter
