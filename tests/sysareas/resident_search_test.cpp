// The memory scan at start-up: the table search over segments 0040h to
// AFFFh, the walk of the memory control blocks for the JUN12 mark, the
// predator's answer on the interrupt-13h vector, and what each find shows.
#include "sysareas/resident_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kit/screen/screen_kit.h"
#include "shell/scan_memory.h"
#include "support/machine_harness.h"
#include "support/memory_builder.h"
#include "sysareas/memory_signatures.h"

namespace zub::test {
namespace {

// Runs the start-up memory scan against built memory images and checks what it finds, what it puts
// on screen and whether it hands control back. Start wraps an image in a fresh machine. Search
// then runs the table search alone, while ScanReturns runs the whole scan and needs a Start before
// it. The expected texts and attributes below tell the ways of ending apart: a table hit, the
// JUN12 mark, the predator's answer, or a plain return.
constexpr std::uint8_t kBlinkingWhiteOnCyan = 0x80 | Attribute(15, 3);
constexpr std::uint8_t kWhiteOnCyan = Attribute(15, 3);
constexpr std::uint8_t kWhiteOnGray = Attribute(15, 7);
constexpr std::uint8_t kLightGray = 7;
constexpr std::uint8_t kCyan = 3;

// Begins with a space because it is joined straight onto the name of the entry found.
const std::string kFound = " Virus signature found in memory. So boot with uninfected disk";
// Compared letter for letter with row 1, so this spelling and the program's have to change
// together.
const std::string kJun12Text = "JUN12 virus active in memoey, boot woth uninfected disk and use ZUB";
const std::string kPredatorText =
    "predator virus active in memoey bott woth uninfected disk and use ZUB";
// Twelve rows, the empty strings included, shown from row 3 to row 14. Their number also fixes
// where the blank area is expected to begin.
const std::vector<std::string> kDirectoryAdvice = {
    "read following and do it carefull",
    "",
    "[1]  backup important data from hard disk to floppy now.",
    "",
    "[2]  boot the computer by uninfected floppy disk.",
    "",
    "[3]  fix the hard disk directory error by dos SCANDISK",
    "         give following command in command prompt",
    "",
    "           SCANDISK C:/AUTOFIX/NOSAVE",
    "",
    "[4]  Run zub and cure hard disk and floppies",
};

// Removes spaces at the end only, and turns a text of nothing but spaces into an empty one. The
// empty() test has to come first, since back() may not be called on an empty string.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Answers function 50h as the resident predator does; passes the rest on.
class PredatorHandler final : public DiskServiceHandler {
 public:
  // The previous handler is not owned and has to outlive this one.
  explicit PredatorHandler(DiskServiceHandler* previous) : previous_(previous) {}
  void Handle(DiskRegisters& registers) override {
    // The whole of AX is compared, so function 50h with any other low byte goes on to the previous
    // handler.
    if (registers.ax == 0x50FD) {
      // Counted so that a test can tell a probe that was never made from one that got no answer.
      ++asked;
      // The answer is the question with its two bytes exchanged: 50FDh becomes FD50h.
      registers.ax = 0xFD50;
      return;
    }
    previous_->Handle(registers);
  }
  int asked = 0;

 private:
  DiskServiceHandler* previous_;
};

class MemoryScanTest : public ::testing::Test {
 protected:
  // Each call replaces the machine of the call before, so a reference returned earlier must not be
  // used afterwards.
  MachineHarness& Start(Bytes memory, FarAddress list_of_lists = host::kDosListOfLists) {
    MachineSetup setup;
    setup.memory = std::move(memory);
    setup.list_of_lists = list_of_lists;
    harness_ = std::make_unique<MachineHarness>(Keys{}, std::move(setup));
    return *harness_;
  }
  // The table search on memory: the entry found, 0 for none.
  std::int16_t Search(Bytes memory) {
    // Neither an entry nor the 0 for none, so a run that stops before the search ends cannot pass
    // for a result.
    std::int16_t entry = -1;
    Start(std::move(memory)).Run([&](ProgramState& s) { entry = SearchMemorySignatures(s); });
    return entry;
  }
  // ScanMemory on the machine started last; true when it returned.
  bool ScanReturns(int& exit_code) {
    // Set only after ScanMemory comes back. If the program ends inside the scan, the last
    // statement of the lambda is not reached and this stays false.
    bool returned = false;
    exit_code = harness_->Run([&](ProgramState& s) {
      // Hidden beforehand, so that a visible cursor afterwards proves that the ending restored it.
      HideCursor(s);
      ScanMemory(s);
      returned = true;
    });
    return returned;
  }

  std::unique_ptr<MachineHarness> harness_;
};

TEST_F(MemoryScanTest, CleanMemoryHoldsTheProgramsTablesAndShowsTheScanningBox) {
  const Bytes memory = CleanMemory();
  // Taken as raw bytes to look for the table in the image. Without this check, a scan that finds
  // nothing would not show that the search passes over the program's own table.
  const auto* table = reinterpret_cast<const std::uint8_t*>(&kMemorySignatureTable);
  EXPECT_NE(std::search(memory.begin(), memory.end(), table, table + sizeof kMemorySignatureTable),
            memory.end())
      << "the split table lies in the memory that is searched";
  MachineHarness& h = Start(memory);
  int code = -1;
  ASSERT_TRUE(ScanReturns(code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.Text(34, 12, 14), "scaning memory");
  EXPECT_EQ(h.AttributeAt(34, 12), 0x80 | kWhiteOnGray);
  // Row 12 holds the text, so the blank parts of the box are checked above and below it, in rows
  // 10 to 11 and 13 to 14.
  EXPECT_TRUE(h.AllBlankOn(28, 10, 52, 11, kLightGray));
  EXPECT_TRUE(h.AllBlankOn(28, 13, 52, 14, kLightGray));
  // One row below the box and one column in from its left edge: columns 29 to 52 under a box that
  // spans 28 to 52.
  EXPECT_EQ(h.Text(29, 15, 24), Glyphs("▀", 24)) << "the box's shadow";
  EXPECT_FALSE(h.Row(1).empty()) << "the title";
  EXPECT_TRUE(h.Tones().empty());
}

TEST_F(MemoryScanTest, EveryEntryIsFoundInSomeSegmentWithItsNameAndAdvice) {
  for (int entry = 1; entry <= 32; ++entry) {
    const MemorySignatureSample& sample = MemorySample(entry);
    // From the first segment searched (entry 1) to near the last (entry 32).
    const auto segment = static_cast<std::uint16_t>(0x0040 + (entry - 1) * 1451);
    Bytes memory = CleanMemory();
    PlantSignature(memory, entry, segment);
    MachineHarness& h = Start(memory);
    SCOPED_TRACE("entry " + std::to_string(entry));
    int code = -1;
    // A find ends the program inside the scan, still with exit code 0.
    EXPECT_FALSE(ScanReturns(code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.Row(1), Trimmed(sample.name + kFound));
    EXPECT_EQ(h.AttributeAt(1, 1), kBlinkingWhiteOnCyan);
    // Columns count from 1. A name of 8 letters fills columns 1 to 8, the joining space is column
    // 9 and the message starts at column 10, where the blinking has to have stopped.
    const auto message_column = static_cast<std::uint8_t>(sample.name.size() + 2);
    EXPECT_EQ(h.AttributeAt(message_column, 1), kWhiteOnCyan);
    EXPECT_EQ(h.Row(2), "");
    const std::vector<std::string> advice =
        entry == 12 ? kDirectoryAdvice : std::vector<std::string>{};
    for (std::size_t k = 0; k < advice.size(); ++k) {
      EXPECT_EQ(h.Row(static_cast<std::uint8_t>(3 + k)), advice[k]);
    }
    // The blank area starts at row 3 without advice, and at row 15 after the twelve rows of entry
    // 12.
    EXPECT_TRUE(h.AllBlankOn(1, static_cast<std::uint8_t>(3 + advice.size()), 80, 25, kCyan));
    EXPECT_TRUE(h.machine().console().CursorVisible()) << "ended through EndProgram";
    const auto& tones = h.Tones();
    // Asserted rather than expected, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(tones.size(), 106u);
    EXPECT_EQ(tones.front().hz, 490);
    EXPECT_EQ(tones.back().hz, 700);
    EXPECT_TRUE(std::all_of(tones.begin(), tones.end(),
                            [](const host::ToneSpan& t) { return t.length_ms == 50; }));
  }
}

TEST_F(MemoryScanTest, OnlyTheEntrysOwnOffsetInEverySearchedSegmentCounts) {
  struct Case {
    int entry;
    std::uint16_t segment;
    // A shift by a multiple of 16 is the same address seen from a later segment: 5000h with 10h
    // more is 5001h at the entry's own offset, and 1230h more is 5123h.
    std::int32_t shift;  // bytes away from segment:offset
    bool found;
  };
  // 003Fh and B000h are the segments just outside the searched range, so the same pattern that
  // counts at 0040h or AFFFh must not count there.
  const Case cases[] = {
      {9, 0x0040, 0, true},    {1, 0x0040, 0, true},    {9, 0xAFFF, 0, true},
      {1, 0xAFFF, 0, true},    {9, 0x003F, 0, false},   {1, 0x003F, 0, false},
      {9, 0xB000, 0, false},   {1, 0xB000, 0, false},   {12, 0x5000, 0x10, true},
      {12, 0x5000, 0x1230, true},
  };
  for (const Case& c : cases) {
    Bytes memory = ZeroMemory();
    const MemorySignatureSample& sample = MemorySample(c.entry);
    PutAt(memory, c.segment, static_cast<std::uint16_t>(sample.offset + c.shift), sample.pattern);
    EXPECT_EQ(Search(memory), c.found ? c.entry : 0)
        << "entry " << c.entry << " segment " << c.segment << " shift " << c.shift;
  }
}

TEST_F(MemoryScanTest, APatternOffTheSixteenByteStepOrWithOneByteWrongIsNotFound) {
  for (int entry = 1; entry <= 32; ++entry) {
    const MemorySignatureSample& sample = MemorySample(entry);
    // None of these is a multiple of 16, so no segment has the pattern at the entry's own offset.
    for (int shift : {1, 7, 15, -1}) {
      Bytes memory = ZeroMemory();
      // The extra 20h keeps the offset from going below zero for a shift of -1: an offset of 0
      // gives 1Fh. Being a multiple of 16, it leaves the alignment to the shift alone.
      PutAt(memory, 0x4321, static_cast<std::uint16_t>(sample.offset + 0x20 + shift),
            sample.pattern);
      EXPECT_EQ(Search(memory), 0) << "entry " << entry << " shift " << shift;
    }
    for (std::size_t wrong = 0; wrong < sample.pattern.size(); ++wrong) {
      Bytes pattern = sample.pattern;
      // One bit of one byte is changed in a fresh copy each time, which shows that each byte of
      // the pattern takes part in the comparison.
      pattern[wrong] ^= 0x01;
      Bytes memory = ZeroMemory();
      PutAt(memory, 0x4321, sample.offset, pattern);
      EXPECT_EQ(Search(memory), 0) << "entry " << entry << " byte " << wrong;
    }
  }
}

// Memory is taken in pieces of many segments; a pattern at any segment of
// a long run, reaching far into its segment (entry 1) or lying at its start
// (entry 31), is found wherever the pieces meet.
TEST_F(MemoryScanTest, APatternIsFoundAtEverySegmentOfALongRun) {
  // 512 segments in a row, with entry 1 at the even ones and entry 31 at the odd ones.
  for (std::uint16_t segment = 0x0040; segment < 0x0240; ++segment) {
    const int entry = segment % 2 == 0 ? 1 : 31;
    Bytes memory = ZeroMemory();
    PlantSignature(memory, entry, segment);
    ASSERT_EQ(Search(memory), entry) << "segment " << segment;
  }
}

// A first byte, or four bytes, of one entry do not end the search of the
// segment: the entries after it are still tried there.
TEST_F(MemoryScanTest, ANearMissDoesNotHideTheNextEntryOfTheSegment) {
  Bytes memory = ZeroMemory();
  Bytes near_miss = MemorySample(2).pattern;
  // The last byte is the one spoiled, so the comparison of entry 2 gets as far as it can before it
  // fails.
  near_miss.back() ^= 0x01;
  PutAt(memory, 0x3000, MemorySample(2).offset, near_miss);
  PlantSignature(memory, 3, 0x3000);
  EXPECT_EQ(Search(memory), 3);
}

TEST_F(MemoryScanTest, TheLowerSegmentThenTheLowerEntryIsReported) {
  struct Planted {
    int entry;
    std::uint16_t segment;
  };
  struct Case {
    std::vector<Planted> planted;
    int reported;
  };
  // The first case sets the order of segments against the order of entries, and the segment wins.
  // The next two share a segment, where the lower entry wins although it is planted second.
  const Case cases[] = {
      {{{3, 0x2000}, {20, 0x1000}}, 20},
      {{{20, 0x1000}, {3, 0x1000}}, 3},
      {{{5, 0x3000}, {1, 0x3000}}, 1},
      // bosh lies far into its segment, and is still the lower segment's.
      {{{9, 0x2060}, {1, 0x2000}}, 1},
  };
  for (const Case& c : cases) {
    Bytes memory = ZeroMemory();
    for (const Planted& p : c.planted) PlantSignature(memory, p.entry, p.segment);
    EXPECT_EQ(Search(memory), c.reported);
  }
}

// The walk from the word before the list of lists: blocks at 1000h (M),
// 1101h (M) and 1302h (Z), owned by 1001h, 2000h and 3000h; a block after
// the last one, owned by 4000h.
Bytes ChainedMemory(FarAddress list_of_lists = host::kDosListOfLists) {
  Bytes memory = ZeroMemory();
  // The subtraction is cut to 16 bits, so for a list at offset 0 the word goes to FFFEh of the
  // same segment.
  PutWordAt(memory, list_of_lists.segment, static_cast<std::uint16_t>(list_of_lists.offset - 2),
            0x1000);
  // The next block lies at segment + size + 1, the one being the control block itself: 1000h +
  // 100h + 1 = 1101h, then 1101h + 200h + 1 = 1302h, then 1302h + 10h + 1 = 1313h.
  PutControlBlock(memory, 0x1000, 'M', 0x1001, 0x0100);
  PutControlBlock(memory, 0x1101, 'M', 0x2000, 0x0200);
  PutControlBlock(memory, 0x1302, 'Z', 0x3000, 0x0010);
  PutControlBlock(memory, 0x1313, 'M', 0x4000, 0x0010);
  return memory;
}

TEST_F(MemoryScanTest, TheJun12MarkIsLookedForBehindTheOwnerOfEveryBlockOfTheChain) {
  struct Case {
    std::string what;
    // Applied once the chain is built, so a case can plant the mark or alter a block.
    std::function<void(Bytes&)> change;
    FarAddress list_of_lists = host::kDosListOfLists;
    bool found = true;
  };
  const Case cases[] = {
      {"first block's owner", [](Bytes& m) { PutAt(m, 0x1001, 0x03F0, kJun12Mark); }},
      {"middle block's owner", [](Bytes& m) { PutAt(m, 0x2000, 0x03F0, kJun12Mark); }},
      {"the last block is tested", [](Bytes& m) { PutAt(m, 0x3000, 0x03F0, kJun12Mark); }},
      {"no block after the last",
       [](Bytes& m) { PutAt(m, 0x4000, 0x03F0, kJun12Mark); }, host::kDosListOfLists, false},
      {"a free block reads 0000:03F0",
       [](Bytes& m) {
         // The word at offset 1 of a control block is its owner. Zero marks the block as free, and
         // the mark is then looked for in segment 0.
         PutWordAt(m, 0x1101, 1, 0x0000);
         PutAt(m, 0x0000, 0x03F0, kJun12Mark);
       }},
      {"three of the four bytes",
       [](Bytes& m) { PutAt(m, 0x2000, 0x03F0, {0x07, 0xB4, 0xEF, 0xCC}); },
       host::kDosListOfLists, false},
      {"a first block of another type ends the walk",
       [](Bytes& m) {
         // The byte at offset 0 is the block's type. With neither M nor Z there, the walk must not
         // reach the second block, whose owner has the mark.
         PutAt(m, 0x1000, 0, {0x00});
         PutAt(m, 0x2000, 0x03F0, kJun12Mark);
       },
       host::kDosListOfLists, false},
      {"a chain that would wrap past FFFFh ends",
       [](Bytes& m) {
         // The word at offset 3 is the size. 1101h + FFFFh + 1 = 11101h, which cut to 16 bits is
         // 1101h again, so a walk that wrapped would circle on this block for ever.
         PutWordAt(m, 0x1101, 3, 0xFFFF);
         PutAt(m, 0x3000, 0x03F0, kJun12Mark);
       },
       host::kDosListOfLists, false},
      {"a list of lists elsewhere",
       [](Bytes& m) {
         // The usual place then names no first block, so the find has to come through the address
         // this case gives.
         PutWordAt(m, host::kDosListOfLists.segment, host::kDosListOfLists.offset - 2, 0);
         PutAt(m, 0x3000, 0x03F0, kJun12Mark);
       },
       FarAddress{0x0010, 0x0500}},
      {"the word before offset 0 is at FFFEh",
       [](Bytes& m) { PutAt(m, 0x3000, 0x03F0, kJun12Mark); }, FarAddress{0x0000, 0x0500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes memory = ChainedMemory(c.list_of_lists);
    c.change(memory);
    // The machine gets the same list address that the chain was built for; otherwise the walk
    // would start from some other word.
    MachineHarness& h = Start(memory, c.list_of_lists);
    int code = -1;
    EXPECT_EQ(ScanReturns(code), !c.found);
    EXPECT_EQ(code, 0);
    if (!c.found) continue;
    EXPECT_EQ(h.Row(1), kJun12Text);
    EXPECT_EQ(h.AttributeAt(1, 1), kWhiteOnGray);
    EXPECT_TRUE(h.AllBlankOn(1, 2, 80, 25, kLightGray)) << "cleared in light gray";
    EXPECT_FALSE(h.machine().console().CursorVisible()) << "the cursor is not restored";
    EXPECT_TRUE(h.Tones().empty());
  }
}

TEST_F(MemoryScanTest, AChainOfEmptyBlocksUpToTheLastSegmentEnds) {
  Bytes memory = ZeroMemory();
  // Every segment starts with an M and a size of zero, so each block leads to the very next
  // segment. The walk must stop at FFFFh and not go round to 0000h. The remainder keeps the index
  // inside an image shorter than the full 64K segments.
  for (std::uint32_t segment = 0; segment < 0x10000; ++segment) {
    memory[(segment * 16) % memory.size()] = 'M';
  }
  Start(memory);
  int code = -1;
  EXPECT_TRUE(ScanReturns(code));
}

TEST_F(MemoryScanTest, ThePredatorAnswersThroughTheDiskServiceVector) {
  struct Case {
    std::string what;
    bool predator;
    bool jun12;
    int planted_entry;  // 0: none
    std::string shown;  // row 1, empty when the scan returns
  };
  const Case cases[] = {
      {"the predator", true, false, 0, kPredatorText},
      {"JUN12 is probed first", true, true, 0, kJun12Text},
      {"the probes come before the table", true, false, 7, kPredatorText},
      {"the machine's own disk service", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes memory = CleanMemory();
    if (c.planted_entry != 0) PlantSignature(memory, c.planted_entry, 0x7000);
    if (c.jun12) PutAt(memory, 0x0000, 0x03F0, kJun12Mark);  // behind the free block
    MachineHarness& h = Start(memory);
    h.PrepareState();
    Dos& dos = h.machine().dos();
    // The current vector is read before it is replaced; taken afterwards, the handler would pass
    // calls on to itself.
    PredatorHandler handler(dos.GetDiskServiceVector());
    if (c.predator) dos.SetDiskServiceVector(&handler);
    int code = -1;
    EXPECT_EQ(ScanReturns(code), c.shown.empty());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.Row(1), c.shown.empty() ? h.Row(1) : c.shown);
    // Asked exactly once when the predator is installed. With the JUN12 mark present the count
    // stays 0, since that find ends the program before the question is put.
    EXPECT_EQ(handler.asked, c.predator && !c.jun12 ? 1 : 0);
  }
}

}  // namespace
}  // namespace zub::test
