#include "clean/scattered_piece_removal.h"

#include "clean/removal_test_fixture.h"
#include "kit/file_access.h"
#include "scan/signature_locate.h"

namespace zub::test {
namespace {

constexpr std::size_t kBody = 3544;

class OneHalfRemovalTest : public RemovalTest {
 protected:
  // The detector reads the record from the file, change() alters it, and
  // CleanFile gets the find as the scan hands it over; the exit code.
  int CleanWithRecord(const std::string& name, const Sample& sample, FileKind kind,
                      const std::function<void(std::uint8_t*)>& change) {
    WriteFile(name, sample.bytes);
    StartMachine();
    return Run([&](ProgramState& st) {
      PString dos_name(name.c_str());
      dos_name.Append('\0');
      const std::uint16_t handle = FileOpenRead(st, dos_name);
      ASSERT_TRUE(DetectEntry11(st, handle));
      FileClose(st, handle);
      change(st.one_half_record);
      CleanFile(st, dos_name, 11, kind, sample.position);
    });
  }
};

void PutRecordWord(std::uint8_t* record, int at, std::uint16_t value) {
  record[at] = static_cast<std::uint8_t>(value);
  record[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST_F(OneHalfRemovalTest, ComPieceBelow256WrapsToTheTopOfTheSegment) {
  // A file long enough for a place at FF10h before the cut.
  Sample sample = InfectedProgram(11, SampleKind::kCom);
  sample.bytes.insert(sample.bytes.end(), 64000, 0x41);
  EXPECT_EQ(CleanWithRecord("WRAP.COM", sample, FileKind::kCom,
                            [](std::uint8_t* record) { PutRecordWord(record, 42, 0x0010); }),
            0);
  const Bytes cleaned = Contents("WRAP.COM");
  ASSERT_EQ(cleaned.size(), sample.bytes.size() - kBody);
  const Bytes piece(sample.cleaned.begin() + sample.chain[0],
                    sample.cleaned.begin() + sample.chain[0] + 10);
  EXPECT_EQ(Bytes(cleaned.begin() + 0xFF10, cleaned.begin() + 0xFF1A), piece);
}

TEST_F(OneHalfRemovalTest, PlacesOutsideTheProgramLeaveTheFileAsItIs) {
  struct Case {
    const char* what;
    SampleKind kind;
    int piece;
    std::int64_t place;  // as a file position
  };
  const Case cases[] = {
      {"COM piece in the virus body", SampleKind::kCom, 4, 2000},
      {"COM piece across the cut", SampleKind::kCom, 9, 1995},
      {"EXE piece beyond the file", SampleKind::kExe, 0, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sample sample = InfectedProgram(11, c.kind);
    const bool exe = c.kind == SampleKind::kExe;
    // COM places count from the 256-byte prefix, EXE places from the
    // entry segment, which starts at the load image (32) here.
    const std::uint16_t word = static_cast<std::uint16_t>(exe ? c.place - 32 : c.place + 256);
    EXPECT_EQ(CleanWithRecord("BAD.PRG", sample, exe ? FileKind::kExe : FileKind::kCom,
                              [&](std::uint8_t* record) {
                                PutRecordWord(record, 42 + 2 * c.piece, word);
                              }),
              kScriptUsedUp);
    EXPECT_TRUE(Shows(kTooShortMessage));
    EXPECT_EQ(Contents("BAD.PRG"), sample.bytes);
  }
}

TEST_F(OneHalfRemovalTest, AZmProgramIsRestoredAsAnExeProgram) {
  // Its detector follows the chain as in a COM file; the removal puts back
  // 26 bytes and the ten pieces at Wi + P - W(20), P the entry point.
  const Sample sample = InfectedZmOneHalf();
  EXPECT_EQ(CleanByScan("ZM.EXE", sample.bytes), 0);
  EXPECT_EQ(Contents("ZM.EXE"), sample.cleaned);
  EXPECT_EQ(s().counters.found, 1);
  EXPECT_EQ(s().counters.removed, 1);
}

}  // namespace
}  // namespace zub::test
