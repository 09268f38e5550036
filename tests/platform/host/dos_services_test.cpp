// The DOS services against every kind of drive, with one set of
// expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/dos_names.h"
#include "platform/host/host_dos.h"
#include "support/dos_drive_kinds.h"
#include "support/image_builder.h"
#include "support/memory_drive.h"

namespace zub::host {
namespace {

using test::TreeItem;

// The tests below depend on these exact names, sizes and attributes. The root has entries for each
// attribute bit a search mask can ask for, and SECRET combines two of them. A directory is listed
// before what it contains.
std::vector<TreeItem> SampleTree() {
  return {
      {"COMMAND.COM", "0123456789"},
      {"AB.COM", "ab"},
      {"NOEXT", "n"},
      {"HIDDEN.SYS", "h", dos_attr::kHidden | dos_attr::kArchive},
      {"SYSTEM.SYS", "s", dos_attr::kSystem | dos_attr::kArchive},
      {"RO.TXT", "r", dos_attr::kReadOnly | dos_attr::kArchive},
      {"GAMES", "", 0, true},
      {"GAMES\\PAC.COM", "pac"},
      {"GAMES\\OLD", "", 0, true},
      {"GAMES\\OLD\\X.EXE", "x"},
      {"SECRET", "", dos_attr::kHidden, true},
  };
}

// Runs each test once per kind of drive. SetUp builds the sample tree as drive C: and starts a
// HostDos on it; the helpers below call the services through dos_. What the kinds are and how they
// are named comes from the parameter.
class DosServices : public ::testing::TestWithParam<test::DriveKind> {
 protected:
  void SetUp() override {
    scratch_ = test::ScratchDirectory();
    mount_ = GetParam().make(scratch_, 'C', SampleTree());
    Start(false);
  }
  void Start(bool read_only) {
    mount_.read_only = read_only;
    // A new HostDos begins at the root with no open files while the drive's contents stay. It is
    // constructed before the assignment destroys the old one, so changes have to be stored by then
    // to be seen. The callback aborts the test program if it is ever called.
    dos_ = std::make_unique<HostDos>(std::vector<DriveMount>{mount_}, 600 * 1024,
                                     [](int, const std::string&) { std::abort(); });
  }

  // The names a search finds, sorted (the order is the drive's own).
  std::vector<std::string> Found(const char* pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    SearchRecord record;
    // The record carries the state of the search from FindFirst to each FindNext, so it has to be
    // the same object throughout. The set carry, here the sign that nothing more was found, ends
    // the loop.
    for (DosReply r = dos_->FindFirst(pattern, mask, record); !r.carry; r = dos_->FindNext(record)) {
      names.push_back(record.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Cwd() {
    PString path;
    // Drive 0 means the current drive in this call. The path comes back as a counted string
    // without a drive letter or a leading backslash, and is empty at the root.
    dos_->GetCurrentDirectory(0, path);
    return std::string(path.Data(), path.Length());
  }
  std::uint16_t OpenOk(const char* name, std::uint8_t access) {
    DosReply r = dos_->Open(name, access);
    EXPECT_FALSE(r.carry) << name << " error " << r.ax;
    return r.ax;
  }
  // A drive E: holding BIG.BIN, 10,000 bytes over three blocks whose byte i
  // is i * 7; the file opened for reading and writing.
  std::uint16_t OpenBigFile() {
    std::string big(10000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    // This mount replaces C:, so E: becomes the one drive and the bare name resolves there. With
    // blocks of 4096 bytes the file fills two and puts the remaining 1808 bytes into a third.
    mount_ = GetParam().make(scratch_, 'E', {{"BIG.BIN", big}});
    Start(false);
    return OpenOk("BIG.BIN", 0x02);
  }
  std::string ReadAll(const char* name) {
    std::uint16_t h = OpenOk(name, 0x80);
    std::string out;
    std::uint8_t buffer[64];
    // Reads in pieces of 64 bytes until one moves nothing, which is how DOS signals the end of a
    // file. The string is built by length, so zero bytes in the file survive.
    for (DosReply r = dos_->Read(h, buffer, sizeof buffer); !r.carry && r.ax > 0;
         r = dos_->Read(h, buffer, sizeof buffer)) {
      out.append(reinterpret_cast<char*>(buffer), r.ax);
    }
    dos_->Close(h);
    return out;
  }

  std::string scratch_;
  DriveMount mount_;
  std::unique_ptr<HostDos> dos_;
};

TEST_P(DosServices, ChangeDirectoryFollowsDosRules) {
  struct Case {
    const char* path;
    bool carry;
    std::uint16_t error;
    const char* cwd;  // current directory afterwards
  };
  // The cases run in order, and each starts from the directory the one before it left behind. A
  // refused change must keep that directory, which the last column checks.
  const Case cases[] = {
      {"GAMES", false, 0, "GAMES"},
      {"old  ", false, 0, "GAMES\\OLD"},           // relative, lower case, trailing blanks
      {"..", false, 0, "GAMES"},
      {"\\", false, 0, ""},
      {"..", true, dos_error::kPathNotFound, ""},  // above the root
      {"C:\\GAMES\\OLD", false, 0, "GAMES\\OLD"},
      {"\\NOPE", true, dos_error::kPathNotFound, "GAMES\\OLD"},
      {"\\COMMAND.COM", true, dos_error::kPathNotFound, "GAMES\\OLD"},
      {"Q:\\", true, dos_error::kPathNotFound, "GAMES\\OLD"},
      {"C:..\\..", false, 0, ""},
      {"SECRET", false, 0, "SECRET"},  // hidden directories can be entered
  };
  for (const Case& c : cases) {
    DosReply r = dos_->ChangeDirectory(c.path);
    EXPECT_EQ(r.carry, c.carry) << c.path;
    if (c.carry) {
      EXPECT_EQ(r.ax, c.error) << c.path;
    }
    EXPECT_EQ(Cwd(), c.cwd) << c.path;
  }
}

TEST_P(DosServices, PathsLongerThanDosAllowsAreRefused) {
  // A long name is cut to 8.3 first, as DOS cuts it.
  std::uint16_t attributes = 0;
  // The extension is cut to COM, so the name finds COMMAND.COM.
  EXPECT_FALSE(dos_->GetAttributes("COMMAND.COMPRESSED", attributes).carry);
  std::string deep;
  while (deep.size() <= kMaxDirectoryPath) deep += "\\GAMES\\..";
  // The text is longer than the limit, but each pair of steps leads back to the root. The length
  // that counts is that of the resolved directory, not of the string passed in.
  EXPECT_FALSE(dos_->ChangeDirectory(deep.c_str()).carry);  // ".." keeps it short
  PString too_long("\\GAMES\\OLD\\");
  while (too_long.Length() <= kMaxDirectoryPath + 1) too_long.Append("ABCDEFGH\\");
  DosReply r = dos_->ChangeDirectory(too_long);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kPathNotFound);
}

TEST_P(DosServices, CurrentDirectoryIsPerDrive) {
  DriveMount second = GetParam().make(scratch_, 'D', SampleTree());
  dos_ = std::make_unique<HostDos>(std::vector<DriveMount>{mount_, second}, 600 * 1024,
                                   [](int, const std::string&) { std::abort(); });
  ASSERT_FALSE(dos_->ChangeDirectory("D:\\GAMES").carry);
  EXPECT_EQ(Cwd(), "");  // C: is still current and at its root
  PString path;
  // Drives are counted from 1 here, with 0 for the current one, so D: is 4. SelectDisk and
  // CurrentDrive count from 0, where D: is 3.
  ASSERT_FALSE(dos_->GetCurrentDirectory(4, path).carry);
  EXPECT_EQ(path, PString("GAMES"));
  dos_->SelectDisk(3);
  EXPECT_EQ(dos_->CurrentDrive(), 3);
  EXPECT_EQ(Cwd(), "GAMES");
  dos_->SelectDisk(20);  // no such drive: nothing changes
  EXPECT_EQ(dos_->CurrentDrive(), 3);
  EXPECT_EQ(dos_->GetCurrentDirectory(20, path).ax, dos_error::kInvalidDrive);
}

TEST_P(DosServices, AttributeMaskDecidesWhatASearchReturns) {
  using V = std::vector<std::string>;
  const std::string label = GetParam().label;
  // Not every kind of drive has a volume label. An empty label in the parameter stands for none,
  // and the expected names then stay as they are.
  auto with_label = [&](V names) {
    if (!label.empty()) names.push_back(label);
    std::sort(names.begin(), names.end());
    return names;
  };
  struct Case {
    std::uint8_t mask;
    V names;
  };
  const V plain = {"AB.COM", "COMMAND.COM", "NOEXT", "RO.TXT"};
  auto plus = [&](V more) {
    V all = plain;
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  // Asking for read-only or archive entries changes nothing, since such files are found anyway.
  // Hidden, system and directory bits each add entries to the plain files. SECRET needs both the
  // directory and the hidden bit, so it is missing from the cases that set one of them. Mask 16h
  // is hidden, system and directory together.
  const Case cases[] = {
      {0x00, plain},
      {dos_attr::kReadOnly | dos_attr::kArchive, plain},
      {dos_attr::kHidden, plus({"HIDDEN.SYS"})},
      {dos_attr::kSystem, plus({"SYSTEM.SYS"})},
      {dos_attr::kDirectory, plus({"GAMES"})},
      {dos_attr::kDirectory | dos_attr::kHidden, plus({"GAMES", "HIDDEN.SYS", "SECRET"})},
      {0x16, plus({"GAMES", "HIDDEN.SYS", "SECRET", "SYSTEM.SYS"})},
  };
  for (const Case& c : cases) EXPECT_EQ(Found("*.*", c.mask), c.names) << int(c.mask);
  // The label comes only when asked; exactly 08h gives the label alone.
  EXPECT_EQ(Found("*.*", dos_attr::kVolumeLabel), label.empty() ? V{} : V{label});
  // 1Eh is 16h with the label bit 08h added, so the label joins the other entries instead of
  // standing alone.
  EXPECT_EQ(Found("*.*", 0x1E), with_label(plus({"GAMES", "HIDDEN.SYS", "SECRET", "SYSTEM.SYS"})));
}

TEST_P(DosServices, PatternsMatchInFcbForm) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    V names;
  };
  // Name and extension are compared separately as fields of 8 and 3 characters padded with blanks,
  // and '*' fills the rest of its field with '?'. "?.COM" finds nothing because the second
  // character of the pattern is a blank, while AB.COM has a B there.
  const Case cases[] = {
      {"*.*", {"AB.COM", "COMMAND.COM", "NOEXT", "RO.TXT"}},
      {"*", {"NOEXT"}},  // an empty extension in the pattern
      {"*.COM", {"AB.COM", "COMMAND.COM"}},
      {"com*.c*", {"COMMAND.COM"}},
      {"A?.COM", {"AB.COM"}},
      {"AB?.C??", {"AB.COM"}},  // '?' also matches the blank padding
      {"?.COM", {}},
      {"COMMAND.COM", {"COMMAND.COM"}},
      {"C:\\GAMES\\*.*", {"PAC.COM"}},
      {"GAMES\\OLD\\*.EXE", {"X.EXE"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.pattern, 0), c.names) << c.pattern;
  }
  SearchRecord record;
  // A missing directory and a directory without a match are told apart: the first is a path error,
  // the second the same answer as the end of a search.
  EXPECT_EQ(dos_->FindFirst("\\NOPE\\*.*", 0, record).ax, dos_error::kPathNotFound);
  DosReply none = dos_->FindFirst("*.XYZ", 0, record);
  EXPECT_TRUE(none.carry);
  EXPECT_EQ(none.ax, dos_error::kNoMoreFiles);
}

TEST_P(DosServices, SearchRecordCarriesTheEntry) {
  SearchRecord record;
  ASSERT_FALSE(dos_->FindFirst("GAMES\\*.*", dos_attr::kDirectory, record).carry);
  EXPECT_STREQ(record.name, ".");  // a subdirectory starts with "." and ".."
  EXPECT_EQ(record.attribute, dos_attr::kDirectory);
  ASSERT_FALSE(dos_->FindNext(record).carry);
  EXPECT_STREQ(record.name, "..");
  ASSERT_FALSE(dos_->FindFirst("RO.TXT", 0, record).carry);
  EXPECT_EQ(record.attribute, dos_attr::kReadOnly | dos_attr::kArchive);
  EXPECT_EQ(record.size, 1u);
  EXPECT_NE(record.date, 0);
  // RO.TXT has six characters, so index 6 must hold the terminating NUL; the record was used for
  // the longer search before and must not show leftovers.
  EXPECT_EQ(record.name[6], '\0');
}

TEST_P(DosServices, SearchesNestAndSurviveChanges) {
  SearchRecord outer;
  std::vector<std::string> seen;
  bool deleted = false;
  // The loop disturbs its own search in three ways: a nested search, a deletion and a reset that
  // drops the listing. The names collected must still be those of the tree, each once.
  for (DosReply r = dos_->FindFirst("*.*", 0x16, outer); !r.carry; r = dos_->FindNext(outer)) {
    seen.push_back(outer.name);
    // The reset comes one entry after the deletion. The search thus takes one step on the listing
    // it had and the following ones on a listing read anew, where AB.COM no longer exists.
    if (deleted) {
      // The listing is read again (as also after the listings of many
      // other directories), now without the deleted entry: the search
      // goes on after the entry it handed out last.
      dos_->DiskReset();
      deleted = false;
    }
    if (std::string(outer.name) == "GAMES") {
      SearchRecord inner;  // a walk searches the subdirectory in between
      // The subdirectory yields at least "." and "..", so both calls succeed. The inner search has
      // a record of its own and must leave the outer one where it was.
      EXPECT_FALSE(dos_->FindFirst("GAMES\\*.*", 0x16, inner).carry);
      EXPECT_FALSE(dos_->FindNext(inner).carry);
    }
    if (std::string(outer.name) == "AB.COM") {
      // Deleting an entry of the listing under way skips nothing else.
      EXPECT_FALSE(dos_->Delete("AB.COM").carry);
      deleted = true;
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"AB.COM", "COMMAND.COM", "GAMES", "HIDDEN.SYS",
                                            "NOEXT", "RO.TXT", "SECRET", "SYSTEM.SYS"}));
  SearchRecord blank;
  EXPECT_EQ(dos_->FindNext(blank).ax, dos_error::kNoMoreFiles);  // a record never started
}

TEST_P(DosServices, SearchUnderWayShowsChangesMadeThroughTheDrive) {
  SearchRecord record;
  ASSERT_FALSE(dos_->FindFirst("*.*", 0x16, record).carry);
  // Two entries the search has not reached yet change through the drive.
  ASSERT_STRNE(record.name, "NOEXT");
  ASSERT_STRNE(record.name, "SYSTEM.SYS");
  // The system bit replaces the old attributes. NOEXT still matches the mask 16h of the running
  // search, so it must appear with its new attribute.
  ASSERT_FALSE(dos_->SetAttributes("NOEXT", dos_attr::kSystem).carry);
  std::uint16_t h = OpenOk("SYSTEM.SYS", 0x02);
  const std::uint8_t bytes[] = {'m', 'o', 'r', 'e'};
  // Four bytes written from the start of a file that held one, so its size goes from 1 to 4 and
  // the search has to report the new size.
  ASSERT_EQ(dos_->Write(h, bytes, sizeof bytes).ax, sizeof bytes);
  ASSERT_FALSE(dos_->Close(h).carry);
  std::vector<std::string> changed;
  while (!dos_->FindNext(record).carry) {
    if (std::string(record.name) == "NOEXT") {
      EXPECT_EQ(record.attribute, dos_attr::kSystem);
      changed.push_back(record.name);
    }
    if (std::string(record.name) == "SYSTEM.SYS") {
      EXPECT_EQ(record.size, sizeof bytes);
      changed.push_back(record.name);
    }
  }
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"NOEXT", "SYSTEM.SYS"}));
}

TEST_P(DosServices, SamePathOnTwoDrivesIsSearchedApart) {
  DriveMount second = GetParam().make(scratch_, 'D', {{"GAMES", "", 0, true},
                                                       {"GAMES\\OTHER.COM", "o"}});
  dos_ = std::make_unique<HostDos>(std::vector<DriveMount>{mount_, second}, 600 * 1024,
                                   [](int, const std::string&) { std::abort(); });
  SearchRecord outer;
  ASSERT_FALSE(dos_->FindFirst("C:\\GAMES\\*.COM", 0, outer).carry);
  EXPECT_STREQ(outer.name, "PAC.COM");
  EXPECT_EQ(Found("D:\\GAMES\\*.COM", 0), std::vector<std::string>{"OTHER.COM"});
  // C:\GAMES has one .COM file, already handed out, so the search is over. Had the listing been
  // kept by path without the drive, the search on D: in between would have replaced it with the
  // one holding OTHER.COM.
  EXPECT_TRUE(dos_->FindNext(outer).carry);  // C:'s search goes on in C:'s listing
  EXPECT_EQ(Found("C:\\GAMES\\*.COM", 0), std::vector<std::string>{"PAC.COM"});
}

TEST_P(DosServices, HandlesReadSeekAndWriteAsDos) {
  std::uint16_t h = OpenOk("command.com", 0x80);
  // Handles 0 to 4 are the standard devices that DOS opens for a program, so files start at 5.
  EXPECT_GE(h, 5);
  std::uint8_t byte = 0;
  std::uint32_t position = 0;
  // Method 2 counts from the end: the file has 10 bytes, so -1 leads to position 9. Method 0
  // counts from the start and method 1 from the current position, which takes 3 and then 2 to 5
  // below.
  EXPECT_FALSE(dos_->Seek(h, 2, -1, position).carry);
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(dos_->Read(h, &byte, 1).ax, 1);
  EXPECT_EQ(byte, '9');
  EXPECT_EQ(dos_->Read(h, &byte, 1).ax, 0);  // at the end: nothing, no error
  EXPECT_FALSE(dos_->Seek(h, 0, 100, position).carry);  // past the end is allowed
  DosReply past = dos_->Read(h, &byte, 1);
  EXPECT_FALSE(past.carry);
  EXPECT_EQ(past.ax, 0);
  dos_->Seek(h, 0, 3, position);
  dos_->Seek(h, 1, 2, position);
  EXPECT_EQ(position, 5u);
  dos_->Read(h, &byte, 1);
  EXPECT_EQ(byte, '5');
  EXPECT_EQ(dos_->Write(h, &byte, 1).ax, dos_error::kAccessDenied);  // opened for reading
  EXPECT_EQ(dos_->Seek(h, 3, 0, position).ax, dos_error::kInvalidFunction);
  EXPECT_FALSE(dos_->Close(h).carry);
  // Once closed, the handle is refused by a second Close as well as by Read.
  EXPECT_EQ(dos_->Close(h).ax, dos_error::kInvalidHandle);
  EXPECT_EQ(dos_->Read(h, &byte, 1).ax, dos_error::kInvalidHandle);

  h = OpenOk("C:\\GAMES\\PAC.COM", 0x02);
  const std::uint8_t xy[] = {'X', 'Y'};
  dos_->Seek(h, 0, 1, position);
  EXPECT_EQ(dos_->Write(h, xy, 2).ax, 2);
  dos_->Seek(h, 0, 0, position);
  dos_->Read(h, &byte, 1);
  EXPECT_EQ(byte, 'p');  // reads see the writes
  dos_->Seek(h, 0, 6, position);
  // Position 6 lies behind the three bytes pXY, so ending the file here makes it longer. The three
  // bytes in between read as zeros, which the next check spells out with an explicit length of 6.
  EXPECT_EQ(dos_->Write(h, xy, 0).ax, 0);  // zero bytes: the file ends here
  EXPECT_FALSE(dos_->Close(h).carry);
  EXPECT_EQ(ReadAll("GAMES\\PAC.COM"), std::string("pXY\0\0\0", 6));

  h = OpenOk("GAMES\\PAC.COM", 0x02);
  dos_->Seek(h, 0, 1, position);
  // The same call ahead of the end shortens the file: the two written bytes and the zeros are
  // dropped and "p" remains.
  dos_->Write(h, xy, 0);
  dos_->Close(h);
  EXPECT_EQ(ReadAll("GAMES\\PAC.COM"), "p");
  SearchRecord record;
  ASSERT_FALSE(dos_->FindFirst("GAMES\\PAC.COM", 0, record).carry);
  // The size is read through a search as well, since the directory entry has to follow the cut and
  // not just the data.
  EXPECT_EQ(record.size, 1u);
}

TEST_P(DosServices, ByteAtATimeReadsAcrossBlocks) {
  std::uint16_t h = OpenBigFile();
  std::uint32_t position = 0;
  // The offsets visit the last byte, the first, both sides of the edge at 4096, the end of the
  // second block and a place inside it. Going back and forth makes the cache change blocks between
  // them.
  for (std::uint32_t at : {9999u, 0u, 4095u, 4096u, 8191u, 5000u}) {
    std::uint8_t byte = 0;
    dos_->Seek(h, 0, static_cast<std::int32_t>(at), position);
    ASSERT_EQ(dos_->Read(h, &byte, 1).ax, 1);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(at * 7)) << at;
    byte = static_cast<std::uint8_t>(~byte);  // the cleaner writes byte by byte
    // The read moved the position on by one, so it has to be set back before the write, and again
    // before the byte is read once more.
    dos_->Seek(h, 0, static_cast<std::int32_t>(at), position);
    dos_->Write(h, &byte, 1);
    dos_->Seek(h, 0, static_cast<std::int32_t>(at), position);
    std::uint8_t again = 0;
    dos_->Read(h, &again, 1);
    EXPECT_EQ(again, byte) << at;
  }
  dos_->Close(h);
  // The changes must be in the file after the handle is closed. Byte 4096 was 4096 * 7 = 28672, a
  // multiple of 256 and thus 0, so its complement FFh is expected.
  EXPECT_EQ(ReadAll("BIG.BIN")[4096], static_cast<char>(~static_cast<char>(4096 * 7)));
}

TEST_P(DosServices, ReadsStayRightAroundTheCachedBlock) {
  std::uint16_t h = OpenBigFile();
  std::uint32_t position = 0;
  std::uint8_t byte = 0;
  dos_->Seek(h, 0, 4094, position);
  for (std::uint32_t at = 4094; at < 4098; ++at) {  // one byte at a time into the next block
    ASSERT_EQ(dos_->Read(h, &byte, 1).ax, 1);
    EXPECT_EQ(byte, static_cast<std::uint8_t>(at * 7)) << at;
  }
  std::uint8_t four[4] = {};
  dos_->Seek(h, 0, 8190, position);
  // Positions 8190 to 8193 take two bytes from either side of the edge at 8192. The last one is
  // 8193 * 7 = 57351, which is 7 in one byte; stepping back by one and reading it singly must give
  // the same.
  ASSERT_EQ(dos_->Read(h, four, 4).ax, 4);  // a read across a block edge
  EXPECT_EQ(four[3], static_cast<std::uint8_t>(8193 * 7));
  dos_->Seek(h, 1, -1, position);
  dos_->Read(h, &byte, 1);
  EXPECT_EQ(byte, four[3]);
  struct Case {
    std::uint8_t method;
    std::int32_t offset;
    std::uint32_t position;
    std::uint16_t transferred;
  };
  // The steps build on each other: reading the last byte leaves the position at 10000, where the
  // next case starts. From FFFFFFFFh a step of 2 wraps to 1, where a byte is found again.
  const Case cases[] = {
      {2, -1, 9999, 1},       // the last byte
      {1, 0, 10000, 0},       // then the end: nothing, no error
      {0, 10001, 10001, 0},   // past the end
      {0, -1, 0xFFFFFFFFu, 0},  // positions are 32-bit
      {1, 2, 1, 1},           // and wrap
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(dos_->Seek(h, c.method, c.offset, position).carry);
    EXPECT_EQ(position, c.position);
    DosReply r = dos_->Read(h, &byte, 1);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, c.transferred) << c.position;
  }
  // Byte 1 of the file is 1 * 7, so the read after the wrap really came from position 1.
  EXPECT_EQ(byte, 7);
  // Setting a smaller size leaves nothing to read behind the new end.
  dos_->Seek(h, 0, 4500, position);
  // This read brings in the block around 4500. The cut at 100 falls into the block before it, so
  // the later one has to be forgotten as a whole and not merely trimmed.
  dos_->Read(h, &byte, 1);
  dos_->Seek(h, 0, 100, position);
  dos_->Write(h, &byte, 0);
  dos_->Seek(h, 0, 4500, position);
  EXPECT_EQ(dos_->Read(h, &byte, 1).ax, 0);
  dos_->Close(h);
}

TEST_P(DosServices, BareNamesFollowTheCurrentDirectoryAndChanges) {
  auto open_error = [&](const char* name) {
    DosReply r = dos_->Open(name, 0x80);
    // A successful open is closed at once, so that the probes do not use up the handles.
    if (!r.carry) dos_->Close(r.ax);
    return r.carry ? r.ax : std::uint16_t{0};
  };
  EXPECT_EQ(open_error("AB.COM"), 0);
  // The name has just been opened with success. The next open must not answer from what was
  // remembered about it, and the changes of directory below put the same demand on bare names.
  ASSERT_FALSE(dos_->Delete("AB.COM").carry);
  EXPECT_EQ(open_error("AB.COM"), dos_error::kFileNotFound);
  EXPECT_EQ(open_error("PAC.COM"), dos_error::kFileNotFound);
  ASSERT_FALSE(dos_->ChangeDirectory("GAMES").carry);
  EXPECT_EQ(ReadAll("pac.com"), "pac");
  ASSERT_FALSE(dos_->ChangeDirectory("OLD").carry);
  EXPECT_EQ(open_error("PAC.COM"), dos_error::kFileNotFound);
  EXPECT_EQ(ReadAll("X.EXE"), "x");
  // A file that vanished on the host behind the drive's back.
  std::string host = dos_->HostPathOf("X.EXE");
  // An empty path means the drive has no host file of its own for this name, and the step is
  // skipped. Where there is one, it is removed without the services knowing, and the next open
  // must notice.
  if (!host.empty()) {
    ASSERT_EQ(std::remove(host.c_str()), 0);
    EXPECT_EQ(open_error("X.EXE"), dos_error::kFileNotFound);
  }
}

TEST_P(DosServices, OpenDeleteAndAttributeErrors) {
  struct Case {
    const char* what;
    DosReply reply;
    std::uint16_t error;
  };
  std::uint16_t attributes = 0;
  // The calls are made while the table is being filled, from top to bottom, and the loop checks
  // the stored replies. They share one drive, which works because refused calls leave the files as
  // they were.
  const Case cases[] = {
      {"missing file", dos_->Open("NOPE.COM", 0x80), dos_error::kFileNotFound},
      {"missing dir", dos_->Open("NOPE\\A.COM", 0x80), dos_error::kPathNotFound},
      {"file as dir", dos_->Open("AB.COM\\A.COM", 0x80), dos_error::kPathNotFound},
      {"directory", dos_->Open("GAMES", 0x80), dos_error::kAccessDenied},
      {"read-only for writing", dos_->Open("RO.TXT", 0x02), dos_error::kAccessDenied},
      {"access code", dos_->Open("AB.COM", 0x03), dos_error::kInvalidAccessCode},
      {"delete missing", dos_->Delete("NOPE.COM"), dos_error::kFileNotFound},
      {"delete read-only", dos_->Delete("RO.TXT"), dos_error::kAccessDenied},
      {"delete directory", dos_->Delete("GAMES"), dos_error::kAccessDenied},
      {"attributes missing", dos_->GetAttributes("NOPE.COM", attributes), dos_error::kFileNotFound},
      {"set directory bit", dos_->SetAttributes("AB.COM", dos_attr::kDirectory), dos_error::kAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.reply.carry) << c.what;
    EXPECT_EQ(c.reply.ax, c.error) << c.what;
  }
  // The name ends at a NUL.
  PString with_nul("AB.COM");
  // The counted string is longer than the name. What follows the NUL must be ignored, so AB.COM is
  // still found.
  with_nul.Append('\0').Append("JUNK");
  std::uint16_t h = OpenOk("AB.COM", 0x80);
  EXPECT_FALSE(dos_->Close(h).carry);
  EXPECT_FALSE(dos_->GetAttributes(with_nul, attributes).carry);
}

TEST_P(DosServices, TooManyOpenFiles) {
  std::vector<std::uint16_t> handles;
  for (DosReply r = dos_->Open("AB.COM", 0x80); !r.carry; r = dos_->Open("AB.COM", 0x80)) {
    handles.push_back(r.ax);
    // Ends the test if opening never fails, which would otherwise loop without end.
    ASSERT_LT(handles.size(), 100u);
  }
  EXPECT_EQ(handles.size(), 15u);  // handles 5 to 19
  EXPECT_EQ(dos_->Open("AB.COM", 0x80).ax, dos_error::kTooManyOpenFiles);
  dos_->Close(handles[3]);
  // The fourth handle, 8, is the one gap in a full table of 5 to 19, so the next open has to
  // return exactly that number.
  EXPECT_EQ(OpenOk("AB.COM", 0x80), handles[3]);  // the lowest free handle again
}

TEST_P(DosServices, AttributesAndDeleteChangeTheDrive) {
  std::uint16_t attributes = 0;
  ASSERT_FALSE(dos_->SetAttributes("AB.COM", dos_attr::kReadOnly | dos_attr::kHidden).carry);
  ASSERT_FALSE(dos_->GetAttributes("AB.COM", attributes).carry);
  EXPECT_EQ(attributes, dos_attr::kReadOnly | dos_attr::kHidden);
  EXPECT_EQ(dos_->Open("AB.COM", 0x02).ax, dos_error::kAccessDenied);
  // Now hidden, the file no longer turns up in a search with mask 0, even under its full name.
  EXPECT_EQ(Found("AB.COM", 0), std::vector<std::string>{});
  ASSERT_FALSE(dos_->SetAttributes("AB.COM", dos_attr::kArchive).carry);
  Start(false);  // a new run sees what the last one stored
  ASSERT_FALSE(dos_->GetAttributes("AB.COM", attributes).carry);
  EXPECT_EQ(attributes, dos_attr::kArchive);
  ASSERT_FALSE(dos_->SetAttributes("GAMES", dos_attr::kHidden).carry);
  ASSERT_FALSE(dos_->GetAttributes("GAMES", attributes).carry);
  // The directory bit cannot be passed to SetAttributes, as the error table above shows, but a
  // directory keeps it when its other attributes change.
  EXPECT_EQ(attributes, dos_attr::kDirectory | dos_attr::kHidden);
  ASSERT_FALSE(dos_->Delete("GAMES\\PAC.COM").carry);
  EXPECT_EQ(dos_->Open("GAMES\\PAC.COM", 0x80).ax, dos_error::kFileNotFound);
  // OLD is still in GAMES, but mask 0 does not return directories, so the search comes back empty.
  EXPECT_EQ(Found("GAMES\\*.*", 0), (std::vector<std::string>{}));
}

// Function 36h: an image counts its volume's clusters; a folder (and a
// drive in memory) answers as DOS does for a disk too big to count.
TEST_P(DosServices, DiskFreeSpaceCountsTheDrivesClusters) {
  DiskSpace space;
  ASSERT_FALSE(dos_->GetDiskFreeSpace(0, space).carry);
  EXPECT_EQ(space.bytes_per_sector, 512);
  EXPECT_LE(space.free_clusters, space.total_clusters);
  if (GetParam().name == "folder" || GetParam().name == "memory") {
    // 64 sectors of 512 bytes make clusters of 32 KB, and 65524 of them come to 2,147,090,432
    // bytes, just under 2 GB.
    EXPECT_EQ(space.sectors_per_cluster, 64);
    EXPECT_EQ(space.total_clusters, 65524);
  } else {
    // The second value is the byte offset of the volume in the image file: 0 on a floppy, sector
    // 63 on a hard disk. The count is taken from the image itself and not from the services under
    // test.
    const test::TestImage image{mount_.source, GetParam().name == "floppy" ? 0u : 63u * 512u};
    EXPECT_EQ(space.total_clusters, image.ClusterCount());
    EXPECT_EQ(space.sectors_per_cluster, 1);
    const std::uint16_t free_before = space.free_clusters;
    const std::uint16_t h = OpenOk("AB.COM", 0x02);
    const std::vector<std::uint8_t> grown(1500, 'g');  // 3 clusters instead of 1
    ASSERT_FALSE(dos_->Write(h, grown.data(), 1500).carry);
    ASSERT_FALSE(dos_->Close(h).carry);
    ASSERT_FALSE(dos_->GetDiskFreeSpace(3, space).carry);  // C: by its number
    // With one sector per cluster, the two bytes of AB.COM took one cluster and 1500 bytes take
    // three (1536), so two more are in use.
    EXPECT_EQ(space.free_clusters, free_before - 2);
  }
  EXPECT_EQ(dos_->GetDiskFreeSpace(5, space).ax, dos_error::kInvalidDrive);
}

TEST_P(DosServices, WriteProtectedMountRefusesChanges) {
  Start(true);
  // The protection of the mount has an error of its own, different from the kAccessDenied given
  // for a read-only file. Reading goes on as usual.
  EXPECT_EQ(dos_->Open("AB.COM", 0x02).ax, dos_error::kWriteProtect);
  EXPECT_EQ(dos_->Delete("AB.COM").ax, dos_error::kWriteProtect);
  EXPECT_EQ(dos_->SetAttributes("AB.COM", 0).ax, dos_error::kWriteProtect);
  EXPECT_EQ(ReadAll("AB.COM"), "ab");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DosServices, ::testing::ValuesIn(test::DriveKinds()),
                         [](const auto& kind) { return kind.param.name; });

TEST(DosListings, SearchesOnTheWayToTheCurrentDirectoryKeepTheirListings) {
  // A walk deep down lists many more directories than are kept while the
  // searches of the directories above go on untouched: those are not read
  // again, so that a drive can tell a search going on from a new one.
  test::MemoryDisk disk;
  // One hundred subdirectories with one file in each, plus one file beside MID, give the 101 files
  // counted at the end.
  for (int i = 0; i < 100; ++i) disk.WriteFile("TOP/MID/D" + std::to_string(i) + "/F.TXT", {1});
  disk.WriteFile("TOP/ZZZ.TXT", {1});
  HostDos dos({disk.Mount('C')}, 600 * 1024, [](int, const std::string&) { std::abort(); });
  // The walk: every subdirectory entered and searched, depth first.
  std::vector<std::string> files;
  // A std::function, because the lambda has to call itself. Each level has its own record, so the
  // searches of the parent directories stay open while the walk is below them.
  std::function<void()> walk = [&] {
    SearchRecord record;
    for (DosReply r = dos.FindFirst("*.*", 0x16, record); !r.carry; r = dos.FindNext(record)) {
      // Skips "." and "..", which every subdirectory lists; entering them would send the walk
      // round in circles.
      if (record.name[0] == '.') continue;
      if ((record.attribute & dos_attr::kDirectory) == 0) {
        files.push_back(record.name);
        continue;
      }
      ASSERT_FALSE(dos.ChangeDirectory(record.name).carry);
      walk();
      // Going back up is needed before the next FindNext: the walk searches with bare patterns and
      // enters subdirectories by name, both relative to the current directory.
      ASSERT_FALSE(dos.ChangeDirectory("..").carry);
    }
  };
  walk();
  EXPECT_EQ(files.size(), 101u);
  EXPECT_EQ(files.back(), "ZZZ.TXT");
  for (const char* dir : {"TOP", "TOP/MID", "TOP/MID/D99"}) {
    // TOP and MID are listed once although their searches are resumed after whole subtrees. MID
    // alone goes on after each of its 100 subdirectories, and a listing dropped in between would
    // have been read a second time.
    EXPECT_EQ(disk.TimesListed(dir), 1u) << dir;
  }
}

}  // namespace
}  // namespace zub::host
