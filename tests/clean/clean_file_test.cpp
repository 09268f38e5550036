#include "clean/clean_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "clean/removal_file.h"
#include "scan/scan_file.h"
#include "support/forwarding_dos.h"
#include "support/image_builder.h"
#include "support/machine_harness.h"

namespace zub::test {
namespace {

// The entries whose virus lives outside the file's bytes on a drive
// without sectors: dir II in the directory, byway in a directory entry
// (there are no directory sectors to mend). Found, left as they are.
const std::set<int> kOutsideTheFile = {8, 26};

constexpr FileKind kCom = FileKind::kCom;
constexpr FileKind kExe = FileKind::kExe;

// A key for every message a cleaning may show.
const Keys kAnyKeys = Repeat({' '}, 4);

class CleanFileTest : public MachineTest {
 protected:
  // Scans one file in ScanMode mode (CLEAN unless said otherwise); the
  // result lines.
  std::vector<std::string> ScanOne(const std::string& name, const Bytes& bytes, char mode = 'Y',
                                   Keys keys = kAnyKeys) {
    WriteFile(name, bytes);
    StartMachine(std::move(keys));
    machine().SetJournal(&journal_);
    s().scan_mode = mode;
    exit_code_ = Run([&](ProgramState&) {
      ScanFile(s(), PString(name.c_str()), static_cast<std::int32_t>(bytes.size()));
    });
    return h().ResultLines();
  }

  // CleanFile on a file of bytes, as a scan would call it.
  void CleanOne(const std::string& name, const Bytes& bytes, std::int16_t entry,
                FileKind kind, std::int32_t position, Keys keys = kAnyKeys) {
    WriteFile(name, bytes);
    StartMachine(std::move(keys));
    machine().SetJournal(&journal_);
    s().natas_copy_position = position + 150;
    exit_code_ = Run([&](ProgramState&) {
      CleanFile(s(), PString(name.c_str()).Append('\0'), entry, kind, position);
    });
  }

  RecordingJournal journal_;
  int exit_code_ = -1;
};

std::string NameOf(const SampleCase& c) {
  return "E" + std::to_string(c.entry) + "." + KindName(c.kind);
}

TEST_F(CleanFileTest, CleanGivesEveryInfectedProgramBack) {
  for (const SampleCase& c : SearchedCases()) {
    const Sample sample = InfectedProgram(c.entry, c.kind);
    const std::string name = NameOf(c);
    SCOPED_TRACE(name);
    journal_.outcomes.clear();
    EXPECT_EQ(ScanOne(name, sample.bytes).size(), 1u) << "nothing more found after the cleaning";
    EXPECT_EQ(exit_code_, 0);
    if (kOutsideTheFile.contains(c.entry)) {
      EXPECT_EQ(Contents(name), sample.bytes);
      EXPECT_EQ(s().counters.removed, 0);
      EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kNothingToChange});
    } else if (sample.removal == Removal::kDeletes) {
      EXPECT_FALSE(Exists(name));
      EXPECT_EQ(s().counters.removed, 1);
      EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kDeleted});
    } else {
      EXPECT_EQ(Contents(name), sample.cleaned);
      EXPECT_EQ(s().counters.removed, 1);
      EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kRemoved});
    }
    Remove(name);
  }
}

TEST_F(CleanFileTest, AnsweringNoChangesNothingAndYesCleans) {
  const Sample sample = InfectedProgram(3, SampleKind::kExe);
  // The scan's Esc poll takes the first key.
  ScanOne("ASK.EXE", sample.bytes, 'X', {' ', 'n'});
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(Contents("ASK.EXE"), sample.bytes);
  EXPECT_EQ(s().counters.removed, 0);
  ScanOne("ASK.EXE", sample.bytes, 'X', {' ', 'y'});
  EXPECT_EQ(Contents("ASK.EXE"), sample.cleaned);
  EXPECT_EQ(s().counters.removed, 1);
  EXPECT_EQ(exit_code_, 0) << "one question, no further find";
}

// The clean COM program infected layers times by entry 5, each layer's
// stored bytes the jump of the layer before.
Bytes NestedGumnam(int layers) {
  Bytes file = CleanProgram(SampleKind::kCom);
  for (int layer = 0; layer < layers; ++layer) {
    const std::size_t p = file.size() + 16;
    const Bytes first(file.begin(), file.begin() + 3);
    file.resize(file.size() + 3000, 0x61);
    std::copy_n(SignaturePattern(5).begin(), 3, file.begin() + static_cast<std::ptrdiff_t>(p));
    std::copy(first.begin(), first.end(), file.begin() + static_cast<std::ptrdiff_t>(p + 3));
    file[0] = 0xE9;
    PutWord(file, 1, static_cast<std::uint16_t>(p - 3));
  }
  return file;
}

// The clean EXE program infected layers times by entry 21, each layer
// entered at the start of its 438-byte body, which keeps the header bytes
// 14..23 of the layer before at its end.
Bytes NestedWhisper(int layers) {
  Bytes file = CleanProgram(SampleKind::kExe);
  const std::size_t image = std::size_t{GetWord(file, 8)} * 16;
  for (int layer = 0; layer < layers; ++layer) {
    const std::size_t p = file.size();
    const Bytes saved(file.begin() + 14, file.begin() + 24);
    file.resize(p + 438, 0x61);
    const Bytes pattern = SignaturePattern(21);
    std::copy(pattern.begin(), pattern.end(), file.begin() + static_cast<std::ptrdiff_t>(p));
    std::copy(saved.begin(), saved.end(), file.begin() + static_cast<std::ptrdiff_t>(p + 428));
    PutWord(file, 0x16, static_cast<std::uint16_t>((p - image) / 16));
    PutWord(file, 0x14, static_cast<std::uint16_t>((p - image) % 16));
  }
  return file;
}

TEST_F(CleanFileTest, EveryNestedLayerIsRemoved) {
  struct Case {
    const char* name;
    Bytes nested;
    SampleKind kind;
    std::int16_t layers;
  };
  const Case cases[] = {{"NESTED.COM", NestedGumnam(20), SampleKind::kCom, 20},
                        {"NESTED.EXE", NestedWhisper(40), SampleKind::kExe, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanOne(c.name, c.nested);
    EXPECT_EQ(Contents(c.name), CleanProgram(c.kind));
    EXPECT_EQ(s().counters.found, c.layers);
    EXPECT_EQ(s().counters.removed, c.layers);
  }
}

TEST_F(CleanFileTest, ARemovalThatChangesNothingIsNeitherCountedNorScannedAgain) {
  const SampleCase cases[] = {{1, SampleKind::kCom}, {1, SampleKind::kExe},
                              {19, SampleKind::kExe}, {24, SampleKind::kExe}};
  for (const SampleCase& c : cases) {
    const Sample sample = StoringItsOwnBytes(c.entry, c.kind);
    const std::string name = NameOf(c);
    SCOPED_TRACE(name);
    journal_.outcomes.clear();
    EXPECT_EQ(ScanOne(name, sample.bytes).size(), 1u);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(Contents(name), sample.bytes);
    EXPECT_EQ(s().counters.removed, 0);
    EXPECT_EQ(s().cleaned_flag, 0);
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kNothingChanged});
    Remove(name);
  }
}

TEST_F(CleanFileTest, RemovalsThatLeadBackToAnEarlierStateEndTheRescans) {
  struct Case {
    const char* what;
    std::vector<std::size_t> next;  // the state each removal leads to
  };
  const Case cases[] = {{"two states in turn", {1, 0}},
                        {"three states in a ring", {1, 2, 0}},
                        {"a ring behind a first state", {1, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = KhobarStates(c.next);
    ScanOne("RING.COM", file);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(Contents("RING.COM").size(), file.size());
    const std::int16_t states = static_cast<std::int16_t>(c.next.size());
    EXPECT_GE(s().counters.found, states) << "every state was met";
    EXPECT_LE(s().counters.found, 3 * states) << "the return was seen soon after";
    EXPECT_EQ(s().counters.removed, s().counters.found) << "every removal changed the file";
  }
}

// Writes a file of size bytes (program filler, 'MZ' at the start for an
// EXE file) with the given bytes placed.
Bytes Made(std::size_t size, bool exe, const std::vector<std::pair<std::size_t, Bytes>>& parts) {
  Bytes file(size);
  for (std::size_t x = 0; x < size; ++x) file[x] = static_cast<std::uint8_t>(0x20 + x % 61);
  if (exe) {
    file[0] = 'M';
    file[1] = 'Z';
  }
  for (const auto& [at, bytes] : parts) std::copy(bytes.begin(), bytes.end(), file.begin() + at);
  return file;
}

Bytes Le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

TEST_F(CleanFileTest, ExeSizeFieldsForALength) {
  struct Case {
    std::int32_t length;
    Bytes fields;
  };
  const Case cases[] = {{1500, {0xDC, 0x01, 0x03, 0x00}},
                        {1024, {0x00, 0x00, 0x02, 0x00}},
                        {513, {0x01, 0x00, 0x02, 0x00}}};
  for (const Case& c : cases) {
    const Bytes before = Made(600, true, {});
    WriteFile("SIZE.EXE", before);
    StartMachine();
    Run([&](ProgramState& st) {
      const PString name("SIZE.EXE");
      const DosReply opened = st.p.dos.Open(name, 2);
      ASSERT_FALSE(opened.carry);
      RemovalFile f{st, name, opened.ax, kExe, 0, 600, true, false};
      WriteExeSizeFields(f, c.length);
      CloseRemovalFile(f);
    });
    Bytes expected = before;
    std::copy(c.fields.begin(), c.fields.end(), expected.begin() + 2);
    EXPECT_EQ(Contents("SIZE.EXE"), expected) << c.length;
  }
}

TEST_F(CleanFileTest, WorkedExamples) {
  // Entry 4: CS 0010h less the stored 0020h wraps to FFF0h; with no extra
  // body byte the file loses exactly 1635 bytes.
  CleanOne("BOSH.EXE",
           Made(3000, true, {{22, Le16(0x0010)}, {2000 - 978, {0}}, {2000 - 461, {0x34, 0x12}},
                             {2000 - 459, Le16(0x0020)}}),
           4, kExe, 2000);
  Bytes bosh = Contents("BOSH.EXE");
  ASSERT_EQ(bosh.size(), 3000u - 1635u);
  EXPECT_EQ(GetWord(bosh, 20), 0x1234);
  EXPECT_EQ(GetWord(bosh, 22), 0xFFF0);
  EXPECT_EQ(GetWord(bosh, 2), 1365 % 512);
  EXPECT_EQ(GetWord(bosh, 4), 3);

  // Entry 16: a stored SS high byte of 00h is written as FFh.
  Sample barrotes = InfectedProgram(16, SampleKind::kExe);
  barrotes.bytes[barrotes.position + 96 + 9] = 0x00;
  CleanOne("BARROTES.EXE", barrotes.bytes, 16, kExe, barrotes.position);
  EXPECT_EQ(Contents("BARROTES.EXE").at(15), 0xFF);

  // Entry 19 on 70,000 bytes: the high word of the size stays, the low
  // word 1000h comes from the copy.
  CleanOne("JUNE.EXE", Made(70000, true, {{5000 - 786, Le16(0x1000)}}), 19, kExe, 5000);
  const Bytes june = Contents("JUNE.EXE");
  EXPECT_EQ(june.size(), 69632u);
  EXPECT_EQ(GetWord(june, 2), 0);
  EXPECT_EQ(GetWord(june, 4), 136);

  // Entry 9 at P = 1000: the keys start at 050Ah and 0682h, per byte
  // decoded byte n = stored XOR low(mask n) XOR high(mask n-1); the file
  // ends at 999 bytes.
  const Bytes wanted = {0xE9, 0x10, 0x02};
  Bytes block(55, 0x41);
  auto mask = [](int step) {
    return static_cast<std::uint16_t>((0x0682 - step) ^ (0x050A + step));
  };
  for (int n = 11; n <= 13; ++n) {
    block[n] = static_cast<std::uint8_t>(wanted[n - 11] ^ (mask(n) & 0xFF) ^ (mask(n - 1) >> 8));
  }
  CleanOne("GRAVITY.COM", Made(1200, false, {{1034, block}}), 9, kCom, 1000);
  const Bytes gravity = Contents("GRAVITY.COM");
  ASSERT_EQ(gravity.size(), 999u);
  EXPECT_EQ(Bytes(gravity.begin(), gravity.begin() + 3), wanted);
}

// Entry 4 reads its extra body byte B(P-978) after it wrote the new IP
// (56h 12h) and CS (0010h less 0020h: F0h FFh) into header bytes 20..23; for
// P = 998..1001 the byte is one of them. The filler has 33h at 19, 34h 35h
// at 20, 21, and 38h at 24.
TEST_F(CleanFileTest, BoshTakesItsExtraBodyByteAfterTheHeaderIsWritten) {
  struct Case {
    std::int32_t p;
    std::size_t size;
    std::size_t length;  // 0: the cut would lie before the start, nothing written
  };
  const Case cases[] = {{997, 3000, 3000 - 1635 - 0x33}, {998, 3000, 3000 - 1635 - 0x56},
                        {999, 3000, 3000 - 1635 - 0x12}, {1000, 3000, 3000 - 1635 - 0xF0},
                        {1001, 3000, 3000 - 1635 - 0xFF}, {1002, 3000, 3000 - 1635 - 0x38},
                        {1000, 1700, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    const std::size_t p = static_cast<std::size_t>(c.p);
    const Bytes file =
        Made(c.size, true, {{22, Le16(0x0010)}, {p - 461, {0x56, 0x12}}, {p - 459, Le16(0x0020)}});
    journal_.outcomes.clear();
    CleanOne("BOSH.EXE", file, 4, kExe, c.p);
    const Bytes bosh = Contents("BOSH.EXE");
    if (c.length == 0) {
      EXPECT_EQ(bosh, file);
      EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kTooShort});
      continue;
    }
    ASSERT_EQ(bosh.size(), c.length);
    EXPECT_EQ(GetWord(bosh, 20), 0x1256);
    EXPECT_EQ(GetWord(bosh, 22), 0xFFF0);
    EXPECT_EQ(GetWord(bosh, 2), c.length % 512);
    EXPECT_EQ(GetWord(bosh, 4), (c.length + 511) / 512);
  }
}

// An EXE file for entry 24 at P = 1200: the key, then the chain that
// restores header words 1..12 (last_page, pages, then filler).
Bytes UnskipFile(std::uint16_t key, std::uint16_t last_page, std::uint16_t pages) {
  Bytes file = Made(3000, true, {{1200 + 1510, Le16(key)}});
  std::uint16_t previous = 0x2222;
  PutWord(file, 1200 + 1031, previous);
  for (std::size_t j = 1; j <= 12; ++j) {
    const std::uint16_t restored = j == 1 ? last_page : j == 2 ? pages : static_cast<std::uint16_t>(j);
    previous = static_cast<std::uint16_t>(restored ^ previous);
    PutWord(file, 1200 + 1031 + 2 * j, previous);
  }
  return file;
}

TEST_F(CleanFileTest, UnskipRefusesTheMzKeysAndTakesItsLengthFromTheRestoredFields) {
  struct Case {
    std::uint16_t key, last_page, pages;
    std::size_t length;  // 0: refused
  };
  const Case cases[] = {{0x5A4D, 100, 4, 0}, {0x4D5A, 100, 4, 0}, {0x1111, 0, 4, 2048},
                        {0x1111, 100, 4, 1636}, {0x1111, 100, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes file = UnskipFile(c.key, c.last_page, c.pages);
    journal_.outcomes.clear();
    CleanOne("UNSKIP.EXE", file, 24, kExe, 1200, {});
    if (c.length == 0) {
      EXPECT_EQ(exit_code_, kScriptUsedUp) << "the message waits for a key";
      EXPECT_NE(h().Row(23).find("virus can not be removed"), std::string::npos);
      CleanOne("UNSKIP.EXE", file, 24, kExe, 1200);
      EXPECT_EQ(Contents("UNSKIP.EXE"), file);
      EXPECT_EQ(s().cleaned_flag, 0);
      continue;
    }
    const Bytes cleaned = Contents("UNSKIP.EXE");
    ASSERT_EQ(cleaned.size(), c.length);
    EXPECT_EQ(GetWord(cleaned, 2), c.last_page);
    EXPECT_EQ(GetWord(cleaned, 24), 12);
    EXPECT_EQ(s().cleaned_flag, 1);
  }
}

// The infected sample cut short, so that its removal would read or cut
// outside it: just behind the signature, or where a removal reads only
// bytes before the find, in front of the first of them.
std::size_t TruncatedLength(const SampleCase& c, const Sample& sample) {
  const std::size_t p = sample.position;
  switch (c.entry) {
    case 4: return p - 462;
    case 6: return 1;
    case 13: return c.kind == SampleKind::kCom ? p - 3 : p + 8;
    case 19: return p - 770;
    default: return p + 8;
  }
}

TEST_F(CleanFileTest, AFileTooShortForItsRemovalIsLeftAsItIs) {
  for (const SampleCase& c : SearchedCases()) {
    if (c.entry == 8 || c.entry == 15 || c.entry == 18) {
      continue;  // nothing read, nothing to be short of
    }
    const Sample sample = InfectedProgram(c.entry, c.kind);
    const Bytes cut(sample.bytes.begin(),
                    sample.bytes.begin() + static_cast<std::ptrdiff_t>(TruncatedLength(c, sample)));
    const FileKind kind = c.kind == SampleKind::kCom ? kCom : kExe;
    const std::string name = NameOf(c);
    SCOPED_TRACE(name);
    CleanOne(name, cut, static_cast<std::int16_t>(c.entry), kind, sample.position, {});
    EXPECT_EQ(exit_code_, kScriptUsedUp);
    EXPECT_NE(h().Row(23).find("file too short, virus not removed"), std::string::npos);
    journal_.outcomes.clear();
    CleanOne(name, cut, static_cast<std::int16_t>(c.entry), kind, sample.position);
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(Contents(name), cut);
    EXPECT_EQ(s().cleaned_flag, 0);
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kTooShort});
    Remove(name);
  }
}

TEST_F(CleanFileTest, ReadOnlyFilesEndArchiveOnlyAndOthersKeepTheirAttributes) {
  struct Case {
    std::uint8_t before, after;
  };
  const Case cases[] = {{0x01, 0x20}, {0x03, 0x20}, {0x07, 0x20}, {0x02, 0x02}, {0x20, 0x20}};
  const Sample sample = InfectedProgram(5, SampleKind::kCom);
  for (const Case& c : cases) {
    WriteFile("ATTR.COM", sample.bytes);
    SetAttributes("ATTR.COM", c.before);
    StartMachine(kAnyKeys);
    std::uint16_t after = 0;
    Run([&](ProgramState& st) {
      CleanFile(st, PString("ATTR.COM").Append('\0'), 5, kCom, sample.position);
      st.p.dos.GetAttributes("ATTR.COM", after);
    });
    EXPECT_EQ(after, c.after) << int{c.before};
    EXPECT_EQ(Contents("ATTR.COM"), sample.cleaned);
    EXPECT_EQ(s().cleaned_flag, 1);
  }
}

TEST_F(CleanFileTest, AFileThatCannotBeOpenedIsAnOpenError) {
  const Sample sample = InfectedProgram(5, SampleKind::kCom);
  StartMachine();
  machine().SetJournal(&journal_);
  s().cleaned_flag = 1;
  Run([&](ProgramState& st) { CleanFile(st, "GONE.COM", 5, kCom, sample.position); });
  EXPECT_NE(h().Row(23).find("File open error"), std::string::npos);
  EXPECT_EQ(s().cleaned_flag, 0);
}

TEST_F(CleanFileTest, AWriteProtectedDriveIsAnOpenErrorForEveryFind) {
  drives_.front().read_only = true;
  for (const SampleCase& c : SearchedCases()) {
    const Sample sample = InfectedProgram(c.entry, c.kind);
    const std::string name = NameOf(c);
    journal_.outcomes.clear();
    ScanOne(name, sample.bytes);
    EXPECT_EQ(Contents(name), sample.bytes) << name;
    EXPECT_EQ(s().counters.removed, 0) << name;
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kOpenError}) << name;
    Remove(name);
  }
}

// The DOS services of the machine, but the count-th write (a truncation
// among them) or the close of a file opened for writing fails.
class FailingDos final : public ForwardingDos {
 public:
  FailingDos(Dos& dos, int failing_write, bool failing_close)
      : ForwardingDos(dos), failing_write_(failing_write), failing_close_(failing_close) {}

  DosReply Write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) override {
    if (++writes_ == failing_write_) return {true, dos_error::kGeneralFailure};
    return dos_.Write(handle, buffer, count);
  }
  DosReply Close(std::uint16_t handle) override {
    if (failing_close_ && writes_ > 0) return {true, dos_error::kGeneralFailure};
    return dos_.Close(handle);
  }

 private:
  int failing_write_;
  bool failing_close_;
  int writes_ = 0;
};

TEST_F(CleanFileTest, AnIoFailureInTheMiddleStopsTheProgramAndLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    int failing_write;
    bool failing_close;
    const char* report;
  };
  // Entry 3 in an EXE file writes the 4 header bytes that differ (SS, the
  // high byte of SP, the low byte of CS), the 3 size-field bytes that
  // differ, then cuts.
  const Case cases[] = {{"first write", 1, false, "file write error while cleaning"},
                        {"a size field", 6, false, "file write error while cleaning"},
                        {"the cut", 8, false, "file write error while cleaning"},
                        {"the close", 0, true, "file close error while cleaning"}};
  const Sample sample = InfectedProgram(3, SampleKind::kExe);
  for (const Case& c : cases) {
    WriteFile("STOP.EXE", sample.bytes);
    StartMachine(kAnyKeys);
    journal_.outcomes.clear();
    machine().SetJournal(&journal_);
    FailingDos failing(machine().dos(), c.failing_write, c.failing_close);
    const Platform& p = machine().platform();
    const Platform with_failures{p.console, p.keyboard, p.speaker, failing,
                                 p.bios,    p.memory,   p.journal, p.backup};
    ProgramState st(with_failures);
    const int code = Run([&](ProgramState&) {
      CleanFile(st, PString("STOP.EXE").Append('\0'), 3, kExe, sample.position);
    });
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_EQ(machine().io_error_report(), c.report) << c.what;
    EXPECT_EQ(Contents("STOP.EXE"), sample.bytes) << c.what;
    EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{}) << c.what << ": nothing was removed";
  }
}

class RefusingBackup final : public Backup {
 public:
  bool KeepOriginal(const PString&) override { return false; }
};

TEST_F(CleanFileTest, WithoutItsBackupAFileIsNotCleaned) {
  const Sample sample = InfectedProgram(15, SampleKind::kCom);
  WriteFile("KEEP.COM", sample.bytes);
  StartMachine(kAnyKeys);
  RefusingBackup refusing;
  machine().SetBackup(&refusing);
  machine().SetJournal(&journal_);
  s().scan_mode = 'Y';
  Run([&](ProgramState& st) {
    ScanFile(st, "KEEP.COM", static_cast<std::int32_t>(sample.bytes.size()));
  });
  EXPECT_EQ(Contents("KEEP.COM"), sample.bytes);
  EXPECT_EQ(s().counters.removed, 0);
  EXPECT_EQ(journal_.outcomes, std::vector<CleanOutcome>{CleanOutcome::kNoBackup});
}

}  // namespace
}  // namespace zub::test
