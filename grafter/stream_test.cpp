/*
 * Exercises FileStream through real temporary files and, where a failure or a missing kernel copy
 * must be forced, through FileIo overrides. The tests cover: bytes kept across every read and
 * write size relative to the buffer; backward walks; overwrites inside a file; the sticky failure
 * state and its error number; the open modes; the 32-bit position limit; and the two copy paths.
 * The copy tests count calls to show how many reads and writes a copy costs.
 */
#include "grafter/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <numeric>
#include <vector>

#include "grafter/failing_io.h"
#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each byte is i*7 plus i/251, truncated to eight bits, so bytes 256 apart differ: i=0 gives 0,
// while i=256 gives 1793, which is 1. A block shifted by a whole 256 bytes therefore still fails
// the comparison.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Writing and reading in pieces of every size relative to the buffer must give the same bytes.
TEST(FileStreamTest, PiecesAcrossTheBufferKeepEveryByte) {
  // 3*32768+123 = 98427 bytes: three full buffers and a partial tail, so the last piece is short
  // for every piece size below.
  const Bytes data = Pattern(3 * FileStream::kBufferSize + 123);
  // A piece of 1 byte goes through the buffer one byte at a time, 1000 straddles buffer edges, and
  // 32768 (exactly kBufferSize) and 40000 take the past-the-buffer paths, except for their short
  // final piece, which is buffered.
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{1000}, std::size_t{32768}, std::size_t{40000}}) {
    SCOPED_TRACE(piece);
    TempDir dir;
    const std::string path = dir.File("data");
    FileStream stream = FileStream::CreateNew(path);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t length = std::min(piece, data.size() - at);
      ASSERT_TRUE(stream.Write(std::span(data).subspan(at, length)));
    }
    EXPECT_EQ(stream.Size(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(stream.Position(), static_cast<int32_t>(data.size()));

    // The last pieces may still be dirty in the buffer; Read flushes them inside FillBufferAt
    // before refilling from offset 0.
    ASSERT_TRUE(stream.Seek(0));
    Bytes back(data.size());
    for (std::size_t at = 0; at < back.size(); at += piece) {
      const std::size_t length = std::min(piece, back.size() - at);
      ASSERT_TRUE(stream.Read(std::span(back).subspan(at, length)));
    }
    EXPECT_EQ(back, data);
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(ReadFile(path), data);
  }
}

TEST(FileStreamTest, ReadingBackwardsGivesTheRightBytes) {
  TempDir dir;
  const Bytes data = Pattern(100000);
  WriteFile(dir.File("data"), data);
  FileStream stream = FileStream::OpenForReading(dir.File("data"));
  // Walking back by 13: the first read at 99992 fills only 8 bytes, and the next at 99979 fills
  // from 99979+8-32768 = 67219. Later reads then hit that window until they go below 67219.
  for (int64_t at = 100000 - 8; at >= 0; at -= 13) {
    Bytes eight(8);
    ASSERT_TRUE(stream.Seek(static_cast<int32_t>(at)));
    ASSERT_TRUE(stream.Read(eight));
    ASSERT_TRUE(std::equal(eight.begin(), eight.end(), data.begin() + at)) << at;
  }
}

TEST(FileStreamTest, OverwritingInsideAFileKeepsTheRest) {
  TempDir dir;
  const std::string path = dir.File("data");
  const Bytes original = Pattern(100000);
  WriteFile(path, original);

  FileStream stream = FileStream::OpenForUpdate(path);
  ASSERT_EQ(stream.Size(), 100000);
  Bytes before(10);
  ASSERT_TRUE(stream.Seek(50000));
  // Fills a clean window from 50000; the write below is not dirty-adjacent, so it starts a fresh
  // buffer at 50002 and the window is gone.
  ASSERT_TRUE(stream.Read(before));  // a read window over the place about to be written
  const Bytes patch = {1, 2, 3, 4, 5};
  ASSERT_TRUE(stream.Seek(50002));
  ASSERT_TRUE(stream.Write(patch));
  // Reading back through the stream sees the new bytes before they reach the file.
  Bytes seen(9);
  // 49999 lies before the buffered patch, so Read refills from 49999+9-32768 = 17240. That refill
  // first flushes the patch, so the nine bytes come from the file with the patch in it.
  ASSERT_TRUE(stream.Seek(49999));
  ASSERT_TRUE(stream.Read(seen));
  EXPECT_EQ(seen, (Bytes{original[49999], original[50000], original[50001], 1, 2, 3, 4, 5,
                         original[50007]}));
  // Writing the first bytes again after later ones, as a header is written after its index.
  ASSERT_TRUE(stream.Seek(99998));
  // This write ends at 100003 and grows the file; the following write at 0 cannot join these dirty
  // bytes, so it flushes them first.
  ASSERT_TRUE(stream.Write(patch));
  ASSERT_TRUE(stream.Seek(0));
  ASSERT_TRUE(stream.Write(patch));
  EXPECT_EQ(stream.Size(), 100003);
  ASSERT_TRUE(stream.Close());

  Bytes expected = original;
  std::copy(patch.begin(), patch.end(), expected.begin() + 50002);
  // Cutting to 99998 drops the last two original bytes, which the tail patch overwrote, before
  // appending the patch.
  expected.resize(99998);
  expected.insert(expected.end(), patch.begin(), patch.end());
  std::copy(patch.begin(), patch.end(), expected.begin());
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(FileStreamTest, ReadPastTheEndFailsForGood) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFile(path, Pattern(20));

  FileStream stream = FileStream::OpenForUpdate(path);
  ASSERT_TRUE(stream.Seek(16));
  Bytes out(8, 0xEE);
  // 16+8 = 24 exceeds the size of 20, so the stream fails before any read, with error number 0.
  EXPECT_FALSE(stream.Read(out));  // 4 bytes are there, 8 were asked for
  EXPECT_EQ(out, Bytes(8, 0));
  EXPECT_TRUE(stream.Failed());
  EXPECT_EQ(stream.Position(), -1);
  EXPECT_EQ(stream.Size(), -1);

  // Everything after the failure does nothing.
  EXPECT_FALSE(stream.Seek(0));
  Bytes again(4, 0xEE);
  EXPECT_FALSE(stream.Read(again));
  EXPECT_EQ(again, Bytes(4, 0));
  EXPECT_FALSE(stream.Write(Bytes{9, 9, 9}));
  // Close still closes the descriptor but reports false because its Flush finds the stream failed.
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(ReadFile(path), Pattern(20));
}

TEST(FileStreamTest, WritesBeforeAFailureAreDropped) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFile(path, Pattern(20));
  FileStream stream = FileStream::OpenForUpdate(path);
  // Only the buffer holds these bytes; Fail clears the dirty flag, so neither Close nor the
  // destructor writes them.
  ASSERT_TRUE(stream.Write(Bytes{9, 9, 9}));  // still in the buffer
  EXPECT_FALSE(stream.Seek(-1));
  EXPECT_TRUE(stream.Failed());
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(ReadFile(path), Pattern(20));
}

TEST(FileStreamTest, OpeningNeverCreatesOrEmptiesUnasked) {
  TempDir dir;
  const std::string missing = dir.File("missing");
  EXPECT_TRUE(FileStream::OpenForReading(missing).Failed());
  EXPECT_TRUE(FileStream::OpenForUpdate(missing).Failed());
  EXPECT_FALSE(std::filesystem::exists(missing));
  // The open succeeds on a directory, but the constructor rejects it by its stat mode.
  EXPECT_TRUE(FileStream::OpenForReading(dir.path().string()).Failed());

  const std::string existing = dir.File("existing");
  WriteFile(existing, Pattern(10));
  // O_EXCL makes the create fail on an existing file without touching it.
  EXPECT_TRUE(FileStream::CreateNew(existing).Failed());
  EXPECT_EQ(ReadFile(existing), Pattern(10));

  FileStream created = FileStream::CreateNew(missing);
  EXPECT_FALSE(created.Failed());
  EXPECT_EQ(created.Size(), 0);
}

TEST(FileStreamTest, WritingAReadOnlyStreamFailsAtTheFlush) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFile(path, Pattern(10));
  FileStream stream = FileStream::OpenForReading(path);
  // Write only fills the buffer, so the read-only descriptor goes unnoticed until Flush calls
  // WriteAt.
  EXPECT_TRUE(stream.Write(Bytes{1}));  // buffered
  EXPECT_FALSE(stream.Flush());
  EXPECT_TRUE(stream.Failed());
  EXPECT_EQ(ReadFile(path), Pattern(10));
}

TEST(FileStreamTest, AFullDiskFailsTheStream) {
  // Writes to /dev/full fail with ENOSPC; the 100 bytes sit in the buffer until Close flushes
  // them.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileStream stream = FileStream::OpenForUpdate("/dev/full");
  ASSERT_FALSE(stream.Failed());
  EXPECT_TRUE(stream.Write(Pattern(100)));
  EXPECT_FALSE(stream.Close());
}

TEST(FileStreamTest, PositionsStayWithin32Bits) {
  TempDir dir;
  FileStream stream = FileStream::CreateNew(dir.File("data"));
  // 0x7FFFFFFE+2 = 0x80000000 is past kMaxPosition; one byte would end at exactly 0x7FFFFFFF and
  // pass.
  ASSERT_TRUE(stream.Seek(0x7FFFFFFE));
  EXPECT_FALSE(stream.Write(Bytes{1, 2}));  // would end past 7FFFFFFFh
  EXPECT_TRUE(stream.Failed());
}

TEST(FileStreamTest, DirectCopyFollowsBufferedBytesAndMovesBothPositions) {
  TempDir dir;
  const Bytes data = Pattern(200000);
  WriteFile(dir.File("source"), data);
  FileStream source = FileStream::OpenForReading(dir.File("source"));
  FileStream target = FileStream::CreateNew(dir.File("target"));
  // CopyDirect flushes these four bytes first, so the kernel copy lands after them at offset 4.
  ASSERT_TRUE(target.Write(Bytes{'h', 'e', 'a', 'd'}));  // still buffered
  Bytes peek(8);
  ASSERT_TRUE(source.Seek(1000));
  ASSERT_TRUE(source.Read(peek));  // gives the source a buffer window over the copied range

  // The count is min(150000, 200000-1008, 0x7FFFFFFF-4) = 150000, under one write-back step, so a
  // single CopyRange call can move it all.
  const int64_t copied = source.CopyDirect(target, 150000);
  EXPECT_EQ(copied, 150000);
  EXPECT_EQ(source.Position(), 1008 + copied);
  EXPECT_EQ(target.Position(), 4 + copied);
  EXPECT_EQ(target.Size(), 4 + copied);
  // Whatever the kernel left is copied by hand, then the target is read back through itself.
  Bytes rest(static_cast<std::size_t>(150000 - copied));
  ASSERT_TRUE(source.Read(rest));
  ASSERT_TRUE(target.Write(rest));
  Bytes expected = {'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), data.begin() + 1008, data.begin() + 151008);
  Bytes back(expected.size());
  ASSERT_TRUE(target.Seek(0));
  // CopyDirect emptied the target's buffer, so this read refills from the file the kernel wrote.
  ASSERT_TRUE(target.Read(back));
  EXPECT_EQ(back, expected);
  ASSERT_TRUE(target.Close());
  EXPECT_EQ(ReadFile(dir.File("target")), expected);
}

TEST(FileStreamTest, DirectCopyStopsAtTheSourceEndAndWhereTheKernelCannotCopy) {
  TempDir dir;
  WriteFile(dir.File("source"), Pattern(5000));
  FileStream source = FileStream::OpenForReading(dir.File("source"));
  FileStream target = FileStream::CreateNew(dir.File("target"));
  ASSERT_TRUE(source.Seek(3000));
  // The count is clipped to size minus position: 5000-3000 = 2000.
  EXPECT_EQ(source.CopyDirect(target, 1 << 20), 2000);
  // At the end of the source the count is 0, so no call is made and nothing fails.
  EXPECT_EQ(source.CopyDirect(target, 100), 0);
  EXPECT_FALSE(source.Failed());

  if (!std::filesystem::exists("/dev/full")) return;
  FileStream device = FileStream::OpenForUpdate("/dev/full");
  ASSERT_TRUE(source.Seek(0));
  // CopyRange refuses a device; CopyDirect stops at 0 bytes without failing either stream or
  // moving a position.
  EXPECT_EQ(source.CopyDirect(device, 5000), 0);
  EXPECT_FALSE(source.Failed());
  EXPECT_FALSE(device.Failed());
  EXPECT_EQ(source.Position(), 0);
}

// Reads and writes of a buffer's size or more go past the buffer: a large read sees bytes still
// buffered, and a large write leaves no stale copy of what it wrote over in the buffer.
TEST(FileStreamTest, LargeReadsAndWritesStayInStepWithTheBuffer) {
  TempDir dir;
  const std::string path = dir.File("data");
  Bytes expected = Pattern(200000);
  WriteFile(path, expected);
  FileStream stream = FileStream::OpenForUpdate(path);
  ASSERT_TRUE(stream.Seek(1000));
  ASSERT_TRUE(stream.Write(Bytes{1, 2, 3}));  // buffered, not yet in the file
  std::copy_n(Bytes{1, 2, 3}.begin(), 3, expected.begin() + 1000);
  Bytes large(100000);
  ASSERT_TRUE(stream.Seek(0));
  // 100000 bytes go past the buffer, which flushes the three buffered bytes first so the large
  // read includes them.
  ASSERT_TRUE(stream.Read(large));
  EXPECT_TRUE(std::equal(large.begin(), large.end(), expected.begin()));
  EXPECT_EQ(stream.Position(), 100000);

  Bytes small(20);
  ASSERT_TRUE(stream.Seek(990));
  // 990 lies before the buffer left at 1000, so the refill starts at max(0, 990+20-32768) = 0 and
  // covers 0 to 32768.
  ASSERT_TRUE(stream.Read(small));  // the buffer now holds the bytes from 990 on
  const Bytes over(50000, 0xAB);
  ASSERT_TRUE(stream.Seek(500));
  // This write goes past the buffer, and its range 500 to 50500 overlaps the window 0 to 32768, so
  // the window is dropped and the next read refetches 0xAB.
  ASSERT_TRUE(stream.Write(over));
  std::copy(over.begin(), over.end(), expected.begin() + 500);
  EXPECT_EQ(stream.Position(), 50500);
  ASSERT_TRUE(stream.Seek(990));
  ASSERT_TRUE(stream.Read(small));
  EXPECT_EQ(small, Bytes(20, 0xAB));

  // A large write that makes the file longer.
  const Bytes tail = Pattern(40000);
  ASSERT_TRUE(stream.Seek(180000));
  ASSERT_TRUE(stream.Write(tail));
  expected.resize(220000);
  std::copy(tail.begin(), tail.end(), expected.begin() + 180000);
  EXPECT_EQ(stream.Size(), 220000);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(ReadFile(path), expected);
}

// File calls where the kernel copies nothing, as between two file systems; reads and writes
// are counted.
class NoKernelCopyIo : public testing::FailingIo {
 public:
  // The overrides are const, so the counters are mutable.
  ssize_t ReadAt(int descriptor, std::span<uint8_t> out, int64_t position) const override {
    ++reads;
    return FailingIo::ReadAt(descriptor, out, position);
  }
  ssize_t WriteAt(int descriptor, std::span<const uint8_t> in, int64_t position) const override {
    ++writes;
    return FailingIo::WriteAt(descriptor, in, position);
  }
  // Failing every copy makes CopyDirect return 0, so CopyTo moves all bytes through memory.
  ssize_t CopyRange(int, int64_t, int, int64_t, std::size_t) const override {
    errno = EXDEV;
    return -1;
  }
  mutable int reads = 0;
  mutable int writes = 0;
};

TEST(FileStreamTest, CopyWhereTheKernelCannotGoesThroughMemoryInLargePieces) {
  TempDir dir;
  const Bytes data = Pattern((3 << 20) + 100);
  WriteFile(dir.File("source"), data);
  NoKernelCopyIo io;
  FileStream source = FileStream::OpenForReading(dir.File("source"), io);
  FileStream target = FileStream::CreateNew(dir.File("target"), io);
  ASSERT_TRUE(source.Seek(17));
  // The first piece is 131072-17 = 131055 bytes, so later pieces start at source offset 131072 and
  // at page boundaries after it. Then 23 whole pieces follow and 17 bytes are left.
  ASSERT_TRUE(source.CopyTo(target, 3 << 20));
  EXPECT_EQ(source.Position(), 17 + (3 << 20));
  EXPECT_EQ(target.Position(), 3 << 20);
  // A piece a call, not a buffer's worth.
  static_assert(FileStream::kCopyPiece >= 4 * FileStream::kBufferSize);
  // 25 reads: 24 pieces of at least kBufferSize each read once past the buffer, plus one buffer
  // fill for the final 17 bytes.
  EXPECT_LE(io.reads, (3 << 20) / FileStream::kCopyPiece + 1);
  // 24 writes so far; the final 17 bytes stay buffered until Close.
  EXPECT_LE(io.writes, (3 << 20) / FileStream::kCopyPiece + 1);
  ASSERT_TRUE(target.Close());
  EXPECT_EQ(ReadFile(dir.File("target")), Bytes(data.begin() + 17, data.begin() + 17 + (3 << 20)));

  // A read that fails on the way fails the source with the system's reason.
  io.read_fails_at = 2 << 20;
  FileStream failing = FileStream::OpenForReading(dir.File("source"), io);
  FileStream other = FileStream::CreateNew(dir.File("other"), io);
  EXPECT_FALSE(failing.CopyTo(other, 3 << 20));
  EXPECT_EQ(failing.Error(), EIO);
  // The copy loop stops once the source fails, and nothing failed on the target's side.
  EXPECT_FALSE(other.Failed());
}

TEST(FileStreamTest, PositionedReadsSeeBufferedBytesAndLeaveTheBuffer) {
  TempDir dir;
  const std::string path = dir.File("data");
  const Bytes data = Pattern(200000);
  WriteFile(path, data);
  FileStream stream = FileStream::OpenForUpdate(path);
  ASSERT_TRUE(stream.Seek(100));
  ASSERT_TRUE(stream.Write(Bytes{1, 2, 3}));  // buffered, not yet in the file
  Bytes eight(8);
  // 98 lies before the buffered bytes at 100, so ReadAt flushes them and reads the file, which now
  // holds 1, 2, 3.
  ASSERT_TRUE(stream.ReadAt(98, eight));
  EXPECT_EQ(eight, (Bytes{data[98], data[99], 1, 2, 3, data[103], data[104], data[105]}));
  EXPECT_EQ(stream.Position(), 106);
  for (const int64_t at : {int64_t{199992}, int64_t{5}, int64_t{150000}, int64_t{40000}}) {
    ASSERT_TRUE(stream.ReadAt(at, eight));
    EXPECT_TRUE(std::equal(eight.begin(), eight.end(), data.begin() + at)) << at;
  }
  // 199993+8 = 200001 exceeds the size by one byte, so the stream fails and the output becomes
  // zeros.
  EXPECT_FALSE(stream.ReadAt(199993, eight));  // one byte short
  EXPECT_EQ(eight, Bytes(8, 0));
  EXPECT_TRUE(stream.Failed());
}

// The system's reason for a failure stays with the stream; later failures do not replace it.
TEST(FileStreamTest, FailuresKeepTheSystemsErrorNumber) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFile(path, Pattern(100000));
  testing::FailingIo io;
  io.read_fails_at = 70000;
  FileStream reading = FileStream::OpenForReading(path, io);
  Bytes piece(1000);
  ASSERT_TRUE(reading.Seek(69500));
  // The buffer fill from 69500 asks for min(32768, 30500) = 30500 bytes, a range that crosses
  // 70000.
  EXPECT_FALSE(reading.Read(piece));
  EXPECT_EQ(reading.Error(), EIO);
  // Fail keeps the first error number; this later failure has number 0 and does not replace it.
  EXPECT_FALSE(reading.Seek(-1));
  EXPECT_EQ(reading.Error(), EIO);

  testing::FailingIo writes;
  writes.write_fails_at = 50;
  FileStream writing = FileStream::OpenForUpdate(path, writes);
  ASSERT_TRUE(writing.Write(Bytes(100, 7)));
  EXPECT_FALSE(writing.Flush());
  EXPECT_EQ(writing.Error(), ENOSPC);
  EXPECT_EQ(ReadFile(path), Pattern(100000));

  testing::FailingIo syncs;
  syncs.sync_fails = true;
  FileStream syncing = FileStream::OpenForUpdate(path, syncs);
  // With nothing buffered Flush succeeds, so the failure comes from the io Sync call and carries
  // its errno.
  EXPECT_FALSE(syncing.Sync());
  EXPECT_EQ(syncing.Error(), EIO);
  EXPECT_EQ(FileStream::OpenForReading(path).Error(), 0);
}

TEST(FileStreamTest, MovedFromStreamHasNoFile) {
  TempDir dir;
  const std::string path = dir.File("data");
  WriteFile(path, Pattern(10));
  FileStream first = FileStream::OpenForReading(path);
  FileStream second = std::move(first);
  // The move constructor swaps with a default-built stream, so the moved-from object holds no
  // descriptor and reads as failed, and its destructor closes nothing.
  EXPECT_TRUE(first.Failed());  // NOLINT(bugprone-use-after-move): the state is defined
  EXPECT_EQ(second.Size(), 10);
}

}  // namespace
}  // namespace grafter
