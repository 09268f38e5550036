/*
 * Builds COM, EXE and NE files byte by byte and checks the file offsets that LocateCom and
 * LocateExe derive from header words, then what the detectors for entries 11, 17 and 26 accept,
 * turn down and leave behind in the state. Every file goes through LocateTest::Open, which starts
 * a new machine. A test therefore reads the results left in s() before it opens its next file. The
 * accepted samples come from InfectedProgram, and the near misses change a few bytes so that a
 * single rule decides each of them.
 */
#include "scan/signature_locate.h"

#include <gtest/gtest.h>

#include "kit/file_access.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

class LocateTest : public MachineTest {
 protected:
  // Writes the file and opens it as the scan does, on a machine started
  // afresh (the DOS layer lists a directory once per machine).
  std::uint16_t Open(const Bytes& bytes, const std::string& name = "SAMPLE.COM") {
    // The file must be on disk before the machine starts, since a directory listing taken earlier
    // would not show it. The name gets a closing zero byte, the form in which DOS takes file
    // names.
    WriteFile(name, bytes);
    StartMachine();
    PString dos_name(name.c_str());
    dos_name.Append('\0');
    const std::uint16_t handle = FileOpenRead(s(), dos_name);
    EXPECT_FALSE(s().file_error);
    return handle;
  }
};

Bytes Filled(std::size_t size, std::uint8_t value = 0x20) { return Bytes(size, value); }

// End of file is not an error: a read at offset 400 of a 400-byte file returns false, leaves
// file_error clear and does not touch the caller's byte, which keeps its 77h. Offset 399 is the
// last one that can be read.
TEST_F(LocateTest, PrimitivesReportFailuresAndAbsentBytes) {
  FileOpenRead(s(), PString("MISSING.COM").Append('\0'));
  EXPECT_TRUE(s().file_error);

  const std::uint16_t h = Open(Filled(400, 0x41));
  std::uint8_t byte = 0x77;
  FileSeek(s(), h, 400);
  EXPECT_FALSE(s().file_error);
  EXPECT_FALSE(FileReadByte(s(), h, byte));
  EXPECT_FALSE(s().file_error);
  EXPECT_EQ(byte, 0x77);
  FileSeek(s(), h, 399);
  EXPECT_TRUE(FileReadByte(s(), h, byte));
  EXPECT_EQ(byte, 0x41);
  FileClose(s(), h);
  EXPECT_FALSE(s().file_error);
}

TEST_F(LocateTest, ComPositionsFollowTheHeaderWords) {
  Bytes file = Filled(400);
  file[0] = 0x90;            // no jump: the rules apply all the same
  PutWord(file, 1, 0x1234);  // W(1); B(1) = 34h
  file[3] = 0x01;            // W(2) = 0112h
  PutWord(file, 0x14, 0x0042);
  PutWord(file, 0x16, 0x1000);  // x16 mod 65536 = 0
  const std::uint16_t h = Open(file);
  struct Case {
    std::int16_t entry;
    std::int32_t position;
  };
  // Entries 3 and 27 give W(1) + 3 = 1237h, entry 23 adds 6 and entry 13 adds 13. Entry 6 uses the
  // single byte B(1) + 2 = 36h. Entry 1 adds W(14h) = 42h to the wrapped segment 0. Entries 2 and
  // 7 start from W(2) x 16 = 1120h. Entries 8, 20 and 26 stay at the file start.
  for (const Case& c : {Case{3, 0x1237}, Case{27, 0x1237}, Case{23, 0x123A}, Case{13, 0x1241},
                        Case{6, 0x36}, Case{1, 0x42}, Case{2, 0x1120 + 51}, Case{7, 0x1120 + 59},
                        Case{8, 0}, Case{20, 0}, Case{26, 0}}) {
    EXPECT_EQ(LocateCom(s(), h, c.entry), c.position) << "entry " << c.entry;
  }
  FileClose(s(), h);

  // The two writes overlap at byte 2, and both put FFh there, so W(1) is still FFFFh after W(2) is
  // set. Only the product by 16 is cut to 16 bits: F0FF0h becomes 0FF0h. The sums are not cut:
  // FFFFh + 3 is 10002h, and FFF0h + 42h is 10032h.
  PutWord(file, 1, 0xFFFF);     // 32-bit sum, no wrap
  PutWord(file, 2, 0xF0FF);     // W(2) = F0FFh: x16 keeps the low 16 bits
  PutWord(file, 0x16, 0x1FFF);  // 1FFF0h mod 65536 = FFF0h
  const std::uint16_t h2 = Open(file);
  EXPECT_EQ(LocateCom(s(), h2, 5), 0xFFFF + 3);
  EXPECT_EQ(LocateCom(s(), h2, 2), 0x0FF0 + 51);
  EXPECT_EQ(LocateCom(s(), h2, 1), 0xFFF0 + 0x0042);
  FileClose(s(), h2);
}

// The usual position is header size + CS x 16 + IP. CS FEFFh is the last value treated so. From
// FF00h on, the result is the start of the load image and IP plays no part in it, though
// exe_entry_ip still receives the header's IP.
TEST_F(LocateTest, ExeEntryAndTheLoadImageForHighCodeSegments) {
  struct Case {
    std::uint16_t cs;
    std::uint16_t ip;
    std::int32_t position;
  };
  for (const Case& c :
       {Case{0x0010, 0x0005, 512 + 0x100 + 5}, Case{0xFEFF, 0x0007, 512 + 0xFEFF0 + 7},
        Case{0xFF00, 0x1234, 512}, Case{0xFFFF, 0xFFFF, 512}}) {
    Bytes file = CleanProgram(SampleKind::kExe);
    // The header size is counted in paragraphs: 20h x 16 = 512, the first term of each expected
    // position.
    PutWord(file, 8, 0x20);
    PutWord(file, 0x16, c.cs);
    PutWord(file, 0x14, c.ip);
    const std::uint16_t h = Open(file, "SAMPLE.EXE");
    for (std::int16_t entry : {3, 4, 28}) {
      EXPECT_EQ(LocateExe(s(), h, entry), c.position) << "CS " << c.cs << " entry " << entry;
    }
    EXPECT_EQ(s().exe_entry_ip, c.ip);
    FileClose(s(), h);
  }
}

// Entry 28 alone follows the new header to the segment holding the entry point; entry 27 gets the
// DOS stub's entry at 64 from the same file. Where the new header or the segment record cannot be
// used, entry 28 falls back to 64 as well.
TEST_F(LocateTest, NewFormatEntryForEntry28Only) {
  const Sample sample = InfectedProgram(28, SampleKind::kNe);
  const std::uint16_t h = Open(sample.bytes, "SAMPLE.EXE");
  EXPECT_EQ(LocateExe(s(), h, 28), sample.position);
  EXPECT_EQ(LocateExe(s(), h, 27), 64);  // DOS stub entry
  FileClose(s(), h);

  struct Change {
    const char* what;
    std::size_t offset;
    std::uint16_t value;
    std::int32_t position;
  };
  const std::size_t n = GetWord(sample.bytes, 0x3C);
  // The sample's code segment starts at sector 64 with IP 16, so shift 15 gives 32768 x 64 + 16.
  // With shift 16 the unit no longer fits in 16 bits and becomes 0, which leaves the IP of 16
  // alone. Segment 0 gives (0 - 1) x 8 = FFF8h in 16 bits. The word 4558h puts 58h, not 'N',
  // first.
  for (const Change& c :
       {Change{"no new header below 40h", 0x18, 0x003F, 64},
        Change{"no N at the new header", n, 0x4558, 64},
        Change{"shift 16 gives a unit of 0", n + 0x32, 16, 16},
        Change{"shift 15", n + 0x32, 15, static_cast<std::int32_t>(32768u * 64u + 16u)},
        Change{"segment 0 wraps to record FFF8h", n + 0x16, 0, 64}}) {
    Bytes file = sample.bytes;
    PutWord(file, c.offset, c.value);
    const std::uint16_t hc = Open(file, "CHANGED.EXE");
    EXPECT_EQ(LocateExe(s(), hc, 28), c.position) << c.what;
    FileClose(s(), hc);
  }
}

// Both kinds are opened under the same COM name, because DetectEntry11 gets only the handle and
// must tell them apart by content. In the record, bytes 16 to 41 hold the program's first 26
// bytes, ten address words follow from 42, and ten saved pieces of 10 bytes each start at 64.
TEST_F(LocateTest, OneHalfChainIsFollowedAndItsRecordDeciphered) {
  for (SampleKind kind : {SampleKind::kCom, SampleKind::kExe}) {
    const Sample sample = InfectedProgram(11, kind);
    const Bytes clean = CleanProgram(kind);
    const std::uint16_t h = Open(sample.bytes);
    ASSERT_TRUE(DetectEntry11(s(), h)) << KindName(kind);
    FileClose(s(), h);
    const std::uint8_t* record = s().one_half_record;
    EXPECT_EQ(Bytes(record + 16, record + 42), Bytes(clean.begin(), clean.begin() + 26));
    // The record keeps memory addresses, not file offsets. A COM program loads at 100h, so a piece
    // at offset 500 is stored as 756; in the EXE sample the address lies 128 below the offset, so
    // 500 is stored as 372.
    const std::int32_t memory_base = kind == SampleKind::kCom ? -256 : 128;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(record[42 + 2 * i] | (record[43 + 2 * i] << 8), sample.chain[i] - memory_base);
      EXPECT_EQ(Bytes(record + 64 + 10 * i, record + 74 + 10 * i),
                Bytes(clean.begin() + sample.chain[i], clean.begin() + sample.chain[i] + 10));
    }
  }
}

TEST_F(LocateTest, OneHalfNearMisses) {
  const Sample com = InfectedProgram(11, SampleKind::kCom);
  const Sample exe = InfectedProgram(11, SampleKind::kExe);
  struct Case {
    const char* what;
    Bytes file;
  };
  // Each case starts from a fresh copy of a sample that is detected, so the one change made to it
  // is what turns the result to false.
  std::vector<Case> cases;
  Bytes broken = exe.bytes;
  broken.at(exe.chain[4] + 3) = 0x90;  // the fifth window's jump
  cases.push_back({"EXE chain breaks in window 5", broken});
  Bytes no_push = com.bytes;
  no_push.at(com.chain[0]) = 0x90;
  cases.push_back({"no 50h in the first window", no_push});
  Bytes zm = exe.bytes;
  zm[0] = 'Z';
  zm[1] = 'M';
  cases.push_back({"ZM is a COM file here", zm});
  Bytes eight = com.bytes;
  eight.at(com.chain[8]) = 0x90;  // the ninth window has no jump any more
  cases.push_back({"eight windows without a 31h byte", eight});
  // The chain of the detector's false finds in random bytes: a push and a
  // short jump back into its own window, nine times over, and nothing
  // captured on the way.
  Bytes self_jump(2000, 0x20);
  // The jump at 0 ends at offset 3, and 3 + FDh leads to 100h. There the push is followed by a
  // short jump that ends at 103h and goes back 3, to the push again.
  self_jump[0] = 0xE9;
  PutWord(self_jump, 1, 0x0100 - 3);
  self_jump[0x100] = 0x50;
  self_jump[0x101] = 0xEB;
  self_jump[0x102] = 0xFD;
  cases.push_back({"nine self jumps with a push", self_jump});
  // The same chain as the sample's, with one operand left out.
  struct Uncaptured {
    const char* what;
    int piece;
  };
  for (const Uncaptured& u : {Uncaptured{"no address in window 4", 3},
                              Uncaptured{"no key in window 5", 4},
                              Uncaptured{"no delta in window 7", 6}}) {
    // Only the first byte of the piece is overwritten. The jump behind it stays, so the chain can
    // still be followed while the operand is not picked up.
    Bytes missing = com.bytes;
    missing.at(com.chain[u.piece]) = 0x90;
    cases.push_back({u.what, missing});
  }
  for (const Case& c : cases) {
    const std::uint16_t h = Open(c.file);
    EXPECT_FALSE(DetectEntry11(s(), h)) << c.what;
    FileClose(s(), h);
  }
}

// Nine windows are needed as a rule, but eight are enough when the fifth holds a 31h byte. The
// walk here goes over pieces 1 to 5 and then 7 to 9.
TEST_F(LocateTest, OneHalfXorInTheFifthWindowLeavesOutTheSixth) {
  const Sample com = InfectedProgram(11, SampleKind::kCom);
  Bytes file = com.bytes;
  const std::int32_t fifth = com.chain[4];
  // The key has to be read before the new piece is copied over it, since the copy puts other bytes
  // at fifth + 1. The new piece carries the same key, so the record still deciphers to the clean
  // first bytes.
  const std::uint16_t key = GetWord(file, fifth + 1);
  const Bytes piece = {0x31,
                       0xC0,
                       0xBE,
                       static_cast<std::uint8_t>(key),
                       static_cast<std::uint8_t>(key >> 8),
                       0xEB,
                       static_cast<std::uint8_t>(com.chain[6] - (fifth + 7))};
  // The piece is 7 bytes long and its short jump counts from its end, hence the distance chain[6]
  // - (fifth + 7), which goes past chain[5].
  std::copy(piece.begin(), piece.end(), file.begin() + fifth);
  file.at(com.chain[9]) = 0x90;  // a ninth window (at piece 10) would fail
  const std::uint16_t h = Open(file);
  EXPECT_TRUE(DetectEntry11(s(), h));
  FileClose(s(), h);
  EXPECT_EQ(Bytes(s().one_half_record + 16, s().one_half_record + 19),
            Bytes(com.cleaned.begin(), com.cleaned.begin() + 3));
}

TEST_F(LocateTest, NatasComparesTheCopyWithTheFileStart) {
  for (SampleKind kind : {SampleKind::kCom, SampleKind::kExe}) {
    const Sample sample = InfectedProgram(17, kind);
    const std::uint16_t h = Open(sample.bytes);
    // The value -1 cannot be a position, so it shows whether the detector stored one. A find
    // stores the sample's position + 150; a COM file that starts with E8h is turned down before
    // anything is stored.
    s().natas_copy_position = -1;
    const FileKind file_kind = kind == SampleKind::kCom ? FileKind::kCom : FileKind::kExe;
    EXPECT_TRUE(DetectEntry17(s(), h, file_kind)) << KindName(kind);
    EXPECT_EQ(s().natas_copy_position, sample.position + 150);
    FileClose(s(), h);
  }
  Bytes no_jump = InfectedProgram(17, SampleKind::kCom).bytes;
  no_jump[0] = 0xE8;
  const std::uint16_t h = Open(no_jump);
  s().natas_copy_position = -1;
  EXPECT_FALSE(DetectEntry17(s(), h, FileKind::kCom));
  EXPECT_EQ(s().natas_copy_position, -1);
  FileClose(s(), h);
}

TEST_F(LocateTest, BywayMarksBetweenOffsets20And50) {
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t third;
    bool found;
  };
  // The third byte and the offset must add up to 4Bh: 20 + 37h and 50 + 19h both do. Offsets 19
  // and 51 have the right sum too and fail on the range alone, while 30 + 2Eh fails on the sum
  // alone. Names that begin with CHKLIST are passed over even with matching marks; CHKLIS.COM is
  // one letter short of that and is reported.
  for (const Case& c : {Case{"A.COM", 20, 0x37, true}, Case{"A.COM", 50, 0x19, true},
                        Case{"A.COM", 51, 0x18, false}, Case{"A.COM", 19, 0x38, false},
                        Case{"A.COM", 30, 0x2E, false}, Case{"CHKLIST.CPS", 30, 0x2D, false},
                        Case{"CHKLISTX", 30, 0x2D, false}, Case{"CHKLIS.COM", 30, 0x2D, true}}) {
    Bytes file = Filled(400);
    file[c.at] = 0x49;
    file[c.at + 1] = 0x74;
    file[c.at + 2] = c.third;
    PString name(c.name);
    name.Append('\0');
    const std::uint16_t h = Open(file, c.name);
    EXPECT_EQ(DetectEntry26(s(), h, name), c.found) << c.name << " at " << c.at;
    FileClose(s(), h);
  }
}

}  // namespace
}  // namespace zub::test
