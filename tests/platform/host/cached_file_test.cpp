// The block cache of an open file, over a drive file held in memory that
// counts what it is asked.
#include "platform/host/cached_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zub::host {
namespace {

// A drive file of bytes in memory. room bounds its size (a full disk past
// it); resident offers the bytes in place; failing makes reads fail.
class MemoryFile final : public DriveFile {
 public:
  // The counters live outside the file because the file is handed over to the cache and replaced
  // by the next Start, while the fixture goes on reading the counts.
  struct Counts {
    int reads = 0;
  };
  MemoryFile(std::vector<std::uint8_t> bytes, Counts& counts)
      : bytes_(std::move(bytes)), counts_(counts) {}

  bool resident = false;
  bool failing = false;
  std::uint32_t room = UINT32_MAX;

  std::uint32_t Size() const override { return static_cast<std::uint32_t>(bytes_.size()); }
  DriveResult ReadAt(std::uint32_t offset, std::uint8_t* dst, std::uint32_t count,
                     std::uint32_t& got) override {
    // Counted before any outcome is decided, so failed reads and reads past the end show up in the
    // count as well.
    ++counts_.reads;
    got = 0;
    if (failing) return DriveResult::kIoError;
    // Reading past the end is a success with no bytes, which is how the cache can tell the end of
    // the file from an error.
    if (offset >= Size()) return DriveResult::kOk;
    got = std::min(count, Size() - offset);
    std::copy_n(bytes_.begin() + offset, got, dst);
    return DriveResult::kOk;
  }
  const std::uint8_t* Resident(std::uint32_t offset, std::uint32_t& start,
                               std::uint32_t& length) override {
    if (!resident || offset >= Size()) return nullptr;
    // The whole file is offered as one stretch from offset 0, whatever offset was asked for. The
    // pointer refers to the vector's storage, so a write or resize that reallocates it makes the
    // pointer stale.
    start = 0;
    length = Size();
    return bytes_.data();
  }
  DriveResult WriteAt(std::uint32_t offset, const std::uint8_t* src,
                      std::uint32_t count) override {
    // The part that still fits below room. With room 20, writing 30 bytes at 10 stores 10 of them,
    // and at 20 or beyond none; the short write is reported as kDiskFull.
    const std::uint32_t fits = offset < room ? std::min(count, room - offset) : 0;
    if (fits != 0 && offset + fits > Size()) bytes_.resize(offset + fits, 0);
    std::copy_n(src, fits, bytes_.begin() + offset);
    return fits == count ? DriveResult::kOk : DriveResult::kDiskFull;
  }
  DriveResult Resize(std::uint32_t size) override {
    bytes_.resize(size, 0);
    return DriveResult::kOk;
  }
  DriveResult Close(bool) override { return DriveResult::kOk; }

 private:
  std::vector<std::uint8_t> bytes_;
  Counts& counts_;
};

// Bytes that tell their offset apart (every 251 bytes the pattern repeats,
// which no block size divides).
std::vector<std::uint8_t> Numbered(std::size_t size, std::uint8_t salt = 0) {
  std::vector<std::uint8_t> bytes(size);
  // The salt shifts every value by the same amount, so two files with different small salts differ
  // at each offset and bytes left over from the other file are noticed.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + salt);
  return bytes;
}

class CachedFileTest : public ::testing::Test {
 protected:
  MemoryFile& Start(std::vector<std::uint8_t> bytes) {
    auto file = std::make_unique<MemoryFile>(std::move(bytes), counts_);
    // The reference is taken before ownership moves to the cache. Tests use it to set resident,
    // room or failing after the start, and it holds only as long as the cache keeps this file.
    MemoryFile& kept = *file;
    cached_.Start(std::move(file));
    return kept;
  }
  // count bytes from offset, a byte at a time as a scan reads them.
  std::vector<std::uint8_t> BytesAt(std::uint32_t offset, std::uint32_t count) {
    std::vector<std::uint8_t> got;
    cached_.MoveTo(offset);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t byte = 0;
      // The window is tried first, as a fast path for a byte already at hand. When it has none, a
      // one-byte Read takes over, and a Read that moves nothing marks the end of the file and
      // stops the loop.
      if (!cached_.ReadFromWindow(byte)) {
        std::uint16_t done = 0;
        EXPECT_EQ(cached_.Read(&byte, 1, done), DriveResult::kOk);
        if (done == 0) break;
      }
      got.push_back(byte);
    }
    return got;
  }
  static std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes,
                                         std::uint32_t offset, std::uint32_t count) {
    // Both ends are clamped to the size, so an offset past the end gives an empty slice. That
    // matches what reading the file there returns.
    const std::uint32_t from = std::min<std::uint32_t>(offset, bytes.size());
    const std::uint32_t to = std::min<std::uint32_t>(offset + count, bytes.size());
    return {bytes.begin() + from, bytes.begin() + to};
  }

  // Declared before the cache and so destroyed after it: the file inside the cache holds a
  // reference to these counts.
  MemoryFile::Counts counts_;
  CachedFile cached_;
};

TEST_F(CachedFileTest, ReadsGiveTheFileAtEveryPlaceAndSizeAroundTheBlocks) {
  constexpr std::uint32_t kBlock = kReadBlockBytes;
  struct Case {
    std::uint32_t size, offset, count;
  };
  // The sizes are chosen around block edges. A file of kBlock + 1 bytes read from kBlock - 1, for
  // example, takes the last byte of the first block and the single byte of the second.
  const Case cases[] = {
      {0, 0, 4},                          // an empty file
      {10, 3, 20},                        // past the end of a short file
      {kBlock, kBlock - 2, 5},            // the end of a whole block
      {kBlock + 1, kBlock - 1, 2},        // across a block into a one-byte tail
      {3 * kBlock + 7, 5, 3 * kBlock},    // over four blocks
      {kBlock, kBlock + 100, 1},          // far past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.offset);
    const std::vector<std::uint8_t> bytes = Numbered(c.size);
    Start(bytes);
    EXPECT_EQ(BytesAt(c.offset, c.count), Slice(bytes, c.offset, c.count));
    // The same with one read of many bytes.
    std::vector<std::uint8_t> got(c.count);
    std::uint16_t done = 0;
    cached_.MoveTo(c.offset);
    ASSERT_EQ(cached_.Read(got.data(), static_cast<std::uint16_t>(c.count), done),
              DriveResult::kOk);
    got.resize(done);
    EXPECT_EQ(got, Slice(bytes, c.offset, c.count));
    // The position moves by the bytes delivered, not by those asked for: 20 bytes asked at 3 of a
    // 10-byte file leave it at 10.
    EXPECT_EQ(cached_.position(), c.offset + done);
  }
}

TEST_F(CachedFileTest, AScanBetweenTheHeadAndOnePlaceReadsEachBlockOnce) {
  const std::vector<std::uint8_t> bytes = Numbered(10 * kReadBlockBytes);
  Start(bytes);
  const std::uint32_t tail = 9 * kReadBlockBytes + 17;
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(BytesAt(0, 32), Slice(bytes, 0, 32));
    EXPECT_EQ(BytesAt(tail, 32), Slice(bytes, tail, 32));
  }
  // Both ranges lie within one block, block 0 and block 9. Two reads over five rounds mean that
  // loading either one did not push out the other.
  EXPECT_EQ(counts_.reads, 2);
}

TEST_F(CachedFileTest, BytesTheDriveHoldsAreReadInPlace) {
  const std::vector<std::uint8_t> bytes = Numbered(3 * kReadBlockBytes);
  Start(bytes).resident = true;
  const std::uint32_t at = kReadBlockBytes - 3;
  EXPECT_EQ(BytesAt(at, 2 * kReadBlockBytes), Slice(bytes, at, 2 * kReadBlockBytes));
  // The range starts three bytes before a block edge and runs over three blocks, yet ReadAt is not
  // called at all, since the drive offers its bytes through Resident.
  EXPECT_EQ(counts_.reads, 0);
}

TEST_F(CachedFileTest, AWriteIsSeenByTheReadsAfterIt) {
  struct Case {
    const char* what;
    std::uint32_t at;
    std::uint16_t count;
  };
  const std::uint32_t size = 2 * kReadBlockBytes + 100;  // a short last block
  const Case cases[] = {
      {"inside a cached block", 10, 4},
      {"across two cached blocks", kReadBlockBytes - 2, 4},
      {"at the end, growing the last block", size, 50},
      {"past the end, leaving a gap of zeros", size + 10, 3},
      {"past the last block, filling it with zeros", 3 * kReadBlockBytes + 5, 3},
  };
  for (const Case& c : cases) {
    for (bool resident : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (resident ? ", the bytes resident" : ""));
      std::vector<std::uint8_t> expected = Numbered(size);
      Start(expected).resident = resident;
      // Reading the file first is what makes the test meaningful: a write that reached the drive
      // but not the cached blocks would leave the old bytes visible afterwards.
      BytesAt(0, size);  // every block cached, or the drive's bytes shown
      const std::vector<std::uint8_t> written(c.count, 0xEE);
      cached_.MoveTo(c.at);
      std::uint16_t done = 0;
      ASSERT_EQ(cached_.Write(written.data(), c.count, done), DriveResult::kOk);
      EXPECT_EQ(done, c.count);
      EXPECT_EQ(cached_.position(), c.at + c.count);
      // The expected file is grown with zeros before the written bytes go in. For the write at 3 *
      // kReadBlockBytes + 5, the gap is kReadBlockBytes - 95 zeros.
      if (c.at + c.count > expected.size()) expected.resize(c.at + c.count, 0);
      std::fill_n(expected.begin() + c.at, c.count, 0xEE);
      // One byte more than the file holds is asked for, so a cache that believes the file is
      // longer fails the comparison too.
      EXPECT_EQ(BytesAt(0, static_cast<std::uint32_t>(expected.size()) + 1), expected);
    }
  }
}

TEST_F(CachedFileTest, AWriteOfNoBytesEndsTheFileWhereItStands) {
  const std::vector<std::uint8_t> bytes = Numbered(2 * kReadBlockBytes);
  Start(bytes);
  BytesAt(0, 2 * kReadBlockBytes);
  cached_.MoveTo(100);
  std::uint16_t done = 1;
  ASSERT_EQ(cached_.Write(nullptr, 0, done), DriveResult::kOk);
  EXPECT_EQ(done, 0);
  // Both blocks were cached in full before the cut. The request still covers the old size, and the
  // 100 bytes that come back show that the cached remainder is gone.
  EXPECT_EQ(BytesAt(0, 2 * kReadBlockBytes), Slice(bytes, 0, 100));
}

TEST_F(CachedFileTest, AFullDiskTakesWhatFitsWithoutAnError) {
  struct Case {
    std::uint32_t at;
    std::uint16_t expected;
  };
  const Case cases[] = {{10, 10}, {20, 0}, {30, 0}};  // room for 20 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Start(Numbered(5)).room = 20;
    const std::vector<std::uint8_t> written(30, 0xEE);
    cached_.MoveTo(c.at);
    std::uint16_t done = 99;
    // The drive answers kDiskFull, but the cache reports success with a short count, as DOS does
    // on a full disk. At position 10 with room for 20 bytes, 10 of the 30 are taken and the
    // position moves to 20.
    ASSERT_EQ(cached_.Write(written.data(), 30, done), DriveResult::kOk);
    EXPECT_EQ(done, c.expected);
    EXPECT_EQ(cached_.position(), c.at + c.expected);
  }
}

TEST_F(CachedFileTest, AFailedReadIsAnsweredAndAskedAgainNextTime) {
  const std::vector<std::uint8_t> bytes = Numbered(100);
  MemoryFile& file = Start(bytes);
  file.failing = true;
  std::uint8_t byte = 0;
  std::uint16_t done = 0;
  EXPECT_FALSE(cached_.ReadFromWindow(byte));
  EXPECT_EQ(cached_.Read(&byte, 1, done), DriveResult::kIoError);
  file.failing = false;
  // The failed read must not leave a block marked as loaded, or the repeat would deliver its
  // contents without asking the drive again.
  EXPECT_EQ(BytesAt(0, 100), bytes);
}

TEST_F(CachedFileTest, AStartOnAnotherFileForgetsTheBlocksOfTheLast) {
  const std::vector<std::uint8_t> first = Numbered(kReadBlockBytes + 10, 0);
  // With a salt of 7 no offset has the same byte in both files, so a single block kept from the
  // first would show.
  const std::vector<std::uint8_t> second = Numbered(kReadBlockBytes + 10, 7);
  Start(first);
  EXPECT_EQ(BytesAt(0, kReadBlockBytes + 10), first);
  ASSERT_EQ(cached_.Close(true), DriveResult::kOk);
  Start(second);
  EXPECT_EQ(cached_.position(), 0u);
  EXPECT_EQ(BytesAt(0, kReadBlockBytes + 10), second);
}

TEST_F(CachedFileTest, ASeekFromTheEndWrapsAsDosPositionsDo) {
  Start(Numbered(100));
  // The distance is an unsigned 32-bit number added to the size: 100 + (2^32 - 10) wraps to 90.
  // With -200 the sum is 2^32 - 100, a position far past the end, where a read gives no bytes and
  // no error.
  cached_.MoveFromEnd(static_cast<std::uint32_t>(-10));
  EXPECT_EQ(cached_.position(), 90u);
  cached_.MoveFromEnd(static_cast<std::uint32_t>(-200));
  EXPECT_EQ(cached_.position(), static_cast<std::uint32_t>(-100));
  std::uint8_t byte = 0;
  std::uint16_t done = 1;
  EXPECT_EQ(cached_.Read(&byte, 1, done), DriveResult::kOk);
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace zub::host
