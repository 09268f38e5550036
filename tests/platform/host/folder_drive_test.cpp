// What is special about folder drives: names, attributes in the host file
// system, links, odd files, a vanishing folder and the all-or-nothing write.
#include "platform/host/folder_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/folder_listing.h"
#include "platform/host/folder_walkahead.h"
#include "platform/host/host_dos.h"
#include "platform/host/temporary_file.h"
#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace zub::host {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes unchanged, and an existing file is replaced. The temporary stream
// closes at the end of the statement, so the whole text is in the file before a caller goes on to
// start a drive.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs check in a child process, as an unprivileged user when the tests
// run as root (permissions mean nothing to root); expects exit code 0. No
// drive may be in use at the fork (a helper thread could hold a lock).
void InChildAsUser(const std::function<int()>& check) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id of root is given up, the group can no longer be
    // changed. Exit code 90 keeps a failure here apart from the small codes the checks return.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    // _exit skips the exit handlers and destructors of the test program copied by the fork. The
    // check has to report through its return value, because the parent sees nothing else of the
    // child's result.
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit code. This also catches the abort in the callback that
  // Start hands to HostDos.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class FolderDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive is a folder inside the scratch directory, so tests can put things beside it that
    // must stay out of the drive's reach, such as "outside".
    root_ = fs::path(test::ScratchDirectory()) / "c";
    fs::create_directories(root_);
  }
  void Start(bool read_only = false) { Start(DriveMount{'C', root_.string(), read_only}); }
  void Start(const DriveMount& mount) {
    // The new HostDos is built before the old one is destroyed, so a second Start has both for a
    // moment. A test that needs the old drive gone first, as before a fork, resets dos_ itself.
    dos_ = std::make_unique<HostDos>(std::vector<DriveMount>{mount}, 600 * 1024,
                                     [](int, const std::string&) { std::abort(); });
  }
  // Lists names through the DOS search calls, in the order the drive gives them. The mask lets
  // directories through as well as files. The loop ends at the first carry whatever its cause, so
  // a failing search and one without matches both give an empty list.
  std::vector<std::string> Found(const char* pattern) {
    std::vector<std::string> names;
    SearchRecord record;
    for (DosReply r = dos_->FindFirst(pattern, 0x16, record); !r.carry; r = dos_->FindNext(record)) {
      names.push_back(record.name);
    }
    return names;
  }
  // Opens, reads and closes through DOS calls. A refused open becomes text such as "error 2", with
  // the code from AX, so one comparison covers contents and failures alike. At most 256 bytes come
  // back, which is why tests with longer files compare just the beginning.
  std::string ReadDos(const char* name) {
    DosReply r = dos_->Open(name, 0x80);
    if (r.carry) return "error " + std::to_string(r.ax);
    std::uint8_t buffer[256];
    DosReply got = dos_->Read(r.ax, buffer, sizeof buffer);
    dos_->Close(r.ax);
    return std::string(reinterpret_cast<char*>(buffer), got.ax);
  }

  fs::path root_;
  // Null until a test calls Start, so that the folder can be filled first and a fork can happen
  // before a drive exists.
  std::unique_ptr<HostDos> dos_;
};

TEST_F(FolderDriveTest, AliasesLeadBackToTheHostEntries) {
  WriteText(root_ / "Long File Name.exe", "long");
  WriteText(root_ / "readme.txt", "lower");
  WriteText(root_ / "README.TXT", "upper");
  fs::create_directories(root_ / "Sub Directory");
  WriteText(root_ / "Sub Directory" / "inner.com", "inner");
  Start();
  EXPECT_EQ(Found("*.*"), (std::vector<std::string>{"LONGFI~1.EXE", "README.TXT", "README~1.TXT",
                                                    "SUBDIR~1"}));
  EXPECT_EQ(Found("SUBDIR~1\\*.*"), (std::vector<std::string>{".", "..", "INNER.COM"}));
  EXPECT_EQ(ReadDos("longfi~1.exe"), "long");
  EXPECT_EQ(ReadDos("README~1.TXT"), "lower");
  ASSERT_FALSE(dos_->ChangeDirectory("SUBDIR~1").carry);
  EXPECT_EQ(ReadDos("INNER.COM"), "inner");
  EXPECT_EQ(dos_->HostPathOf("C:\\SUBDIR~1\\INNER.COM"),
            fs::canonical(root_ / "Sub Directory" / "inner.com").string());
  EXPECT_EQ(dos_->HostPathOf("INNER.COM"), dos_->HostPathOf("\\SUBDIR~1\\INNER.COM"));
  // The current directory is still SUBDIR~1, so the leading backslash is needed to reach the root.
  EXPECT_FALSE(dos_->Delete("\\LONGFI~1.EXE").carry);
  EXPECT_FALSE(fs::exists(root_ / "Long File Name.exe"));
  Start();  // the same names in the next run
  EXPECT_EQ(ReadDos("README~1.TXT"), "lower");
}

// The DOS time and date of a host time as the C library gives it locally.
std::uint32_t DosStampOf(std::time_t when) {
  // Packs the date into the upper 16 bits and the time into the lower ones. For 2031-03-30
  // 03:00:00 the date is 51 << 9 | 3 << 5 | 30 = 26238 and the time 3 << 11 = 6144. Seconds are
  // stored halved, so an odd second is rounded down. tm_year counts from 1900 and the DOS year
  // from 1980, hence the 80; tm_mon starts at 0, hence the added 1.
  std::tm t{};
  localtime_r(&when, &t);
  const auto time = static_cast<std::uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  const auto date =
      static_cast<std::uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  return date << 16 | time;
}

TEST_F(FolderDriveTest, FileTimesAreLocalTimesAlsoWhereTheOffsetChanges) {
  // Daylight saving starts, in one zone on a quarter hour of UTC, in the
  // other (an offset of 7.5 minutes) inside one. The time zone is fixed
  // while a program runs, so each zone gets a change of its own.
  struct Change {
    const char* zone;
    std::time_t near;
  };
  const Change kChanges[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", 1932598800},          // 2031-03-30 01:00 UTC
                             {"ODD-0:07:30ODT-1:07:30,M3.5.0,M10.5.0/3", 1964048400}};  // 2032-03-28 01:00 UTC
  const char* const kept_zone = std::getenv("TZ");
  // A copy is needed because the setenv calls below may overwrite the text getenv points at.
  const std::string kept = kept_zone != nullptr ? kept_zone : "";
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.zone);
    setenv("TZ", change.zone, 1);
    tzset();
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::vector<std::time_t> times;
    // Twenty-five times, 7 minutes 17 seconds apart, reach 5,244 seconds to either side. In the
    // first zone k = -1 is 01:52:43 local time and k = 0 is already 03:00:00. In the second the
    // clock changes at 01:52:30 UTC, 3,150 seconds after the middle, so between k = 7 and k = 8.
    // Odd steps also give odd seconds, which tests the halving.
    for (int k = -12; k <= 12; ++k) times.push_back(change.near + k * 437);
    for (std::size_t k = 0; k < times.size(); ++k) {
      // The file name carries the index into times, and the search loop reads it back from the DOS
      // name. Names from F0 to F24 are valid DOS names already, so no alias gets in the way.
      const fs::path file = root_ / ("F" + std::to_string(k));
      WriteText(file, "x");
      const timespec stamps[2] = {{times[k], 0}, {times[k], 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamps, 0), 0);
    }
    Start();
    SearchRecord record;
    for (DosReply r = dos_->FindFirst("*.*", 0x16, record); !r.carry; r = dos_->FindNext(record)) {
      const std::size_t k = std::stoul(record.name + 1);
      EXPECT_EQ(std::uint32_t{record.date} << 16 | record.time, DosStampOf(times[k])) << record.name;
    }
  }
  if (kept_zone != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The C library takes up the restored zone here, so later tests in this process run with the one
  // they expect.
  tzset();
}

// Read-only follows the host's write permission, a leading dot means hidden, and a file with
// nothing stored counts as archive. What permissions cannot express goes into the extended
// attribute.
TEST_F(FolderDriveTest, AttributesLiveInPermissionsAndTheExtendedAttribute) {
  WriteText(root_ / "PLAIN.COM", "p");
  WriteText(root_ / "LOCKED.COM", "l");
  WriteText(root_ / ".profile", "dot");
  fs::permissions(root_ / "LOCKED.COM", fs::perms::owner_write, fs::perm_options::remove);
  Start();
  std::uint16_t attributes = 0;
  dos_->GetAttributes("PLAIN.COM", attributes);
  EXPECT_EQ(attributes, dos_attr::kArchive);
  dos_->GetAttributes("LOCKED.COM", attributes);
  EXPECT_EQ(attributes, dos_attr::kArchive | dos_attr::kReadOnly);
  ASSERT_FALSE(dos_->GetAttributes("PROFIL~1", attributes).carry);
  EXPECT_EQ(attributes, dos_attr::kArchive | dos_attr::kHidden);

  ASSERT_FALSE(dos_->SetAttributes("PLAIN.COM", dos_attr::kReadOnly | dos_attr::kSystem).carry);
  struct stat st{};
  stat((root_ / "PLAIN.COM").c_str(), &st);
  // The mask covers the write bits of owner, group and others: read-only has to clear all three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  char value[16] = {};
  // The host file system may not support user attributes, and then there is no value to compare.
  // Where there is one, it holds the system bit alone, since read-only is already in the
  // permissions.
  if (getxattr((root_ / "PLAIN.COM").c_str(), "user.DOSATTRIB", value, sizeof value) > 0) {
    EXPECT_STREQ(value, "0x04");
  }
  ASSERT_FALSE(dos_->SetAttributes("PLAIN.COM", 0).carry);
  stat((root_ / "PLAIN.COM").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  dos_->GetAttributes("PLAIN.COM", attributes);
  // Zero rather than kArchive: attributes cleared on purpose must stay distinct from a file that
  // never had any set, which reads as archive at the start of this test.
  EXPECT_EQ(attributes, 0);
}

// A write replaces the first three bytes of "original" and keeps the rest, giving "NEWginal". The
// host file changes at the close, and what takes its place must carry the old mode and attributes.
TEST_F(FolderDriveTest, WrittenFileKeepsPermissionsAndAttributes) {
  WriteText(root_ / "PROG.COM", "original");
  fs::permissions(root_ / "PROG.COM", fs::perms(0640));
  Start();
  dos_->SetAttributes("PROG.COM", dos_attr::kHidden);
  DosReply h = dos_->Open("PROG.COM", 0x02);
  ASSERT_FALSE(h.carry);
  const std::uint8_t text[] = {'N', 'E', 'W'};
  dos_->Write(h.ax, text, 3);
  EXPECT_EQ(ReadText(root_ / "PROG.COM"), "original");  // nothing before the close
  dos_->Close(h.ax);
  EXPECT_EQ(ReadText(root_ / "PROG.COM"), "NEWginal");
  EXPECT_EQ(fs::status(root_ / "PROG.COM").permissions(), fs::perms(0640));
  // A fresh HostDos has to find the hidden attribute again from what was stored with the file.
  Start();
  std::uint16_t attributes = 0;
  dos_->GetAttributes("PROG.COM", attributes);
  EXPECT_EQ(attributes, dos_attr::kHidden);
  // One entry means that no temporary file is left next to PROG.COM.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(FolderDriveTest, KillBetweenOpenAndCloseLeavesTheFileAsItWas) {
  WriteText(root_ / "VICTIM.EXE", "MZ original contents");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Start();
    DosReply h = dos_->Open("VICTIM.EXE", 0x02);
    std::uint8_t zero = 0;
    for (int i = 0; i < 10; ++i) dos_->Write(h.ax, &zero, 1);
    // In DOS a write of no bytes cuts the file at the current position, here 10. This tests that a
    // truncation, too, stays away from the host file until the close.
    dos_->Write(h.ax, &zero, 0);
    // SIGKILL cannot be caught, so neither a close nor a destructor runs in the child.
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(root_ / "VICTIM.EXE"), "MZ original contents");
  // Even the killed run must leave no second entry in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

// The host files the drive's root lists, by their host names.
std::vector<std::string> HostNamesListed(HostDos& dos, const std::vector<std::string>& found) {
  std::vector<std::string> names;
  for (const std::string& name : found) {
    names.push_back(fs::path(dos.HostPathOf(PString(name.c_str()))).filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Only a file with the mark of a temporary file is the run's own: hidden,
// and removed on a writable mount once its process is gone. A user's file
// is listed whatever its name.
TEST_F(FolderDriveTest, OnlyMarkedTemporaryFilesAreHiddenAndLeftoversRemoved) {
  WriteText(root_ / "A.COM", "a");
  WriteText(root_ / ".~zub999999999.1", "left by a killed run");
  WriteText(root_ / ".~zub1.2", "made by a run still going");
  for (const char* users : {".~zub123.4", ".~zub-image.X.COM", ".~zub999999999.5"}) {
    WriteText(root_ / users, "a user's file");
  }
  if (!test::MarkAsLeftover(root_ / ".~zub999999999.1")) GTEST_SKIP() << "no extended attributes";
  ASSERT_EQ(setxattr((root_ / ".~zub1.2").c_str(), kTemporaryMark, "1", 1, 0), 0);  // init runs
  const std::vector<std::string> shown = {".~zub-image.X.COM", ".~zub123.4", ".~zub999999999.5",
                                          "A.COM"};
  Start(true);
  EXPECT_EQ(HostNamesListed(*dos_, Found("*.*")), shown);
  EXPECT_TRUE(fs::exists(root_ / ".~zub999999999.1"));  // a read-only mount leaves it
  Start();
  EXPECT_EQ(HostNamesListed(*dos_, Found("*.*")), shown);
  EXPECT_FALSE(fs::exists(root_ / ".~zub999999999.1"));
  EXPECT_TRUE(fs::exists(root_ / ".~zub1.2"));
}

// A cleaned file keeps its owner, group and every permission bit (set-id
// bits included); only root can give a file to another user.
TEST_F(FolderDriveTest, WrittenFileKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  WriteText(root_ / "PROG.COM", "original");
  ASSERT_EQ(chown((root_ / "PROG.COM").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod((root_ / "PROG.COM").c_str(), 02754), 0);
  Start();
  DosReply h = dos_->Open("PROG.COM", 0x02);
  ASSERT_FALSE(h.carry);
  const std::uint8_t text[] = {'N', 'E', 'W'};
  dos_->Write(h.ax, text, 3);
  ASSERT_FALSE(dos_->Close(h.ax).carry);
  struct stat st{};
  ASSERT_EQ(stat((root_ / "PROG.COM").c_str(), &st), 0);
  EXPECT_EQ(ReadText(root_ / "PROG.COM"), "NEWginal");
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 02754u);
}

// A file with other names is not opened for writing: replacing one name
// would leave the others with the old bytes, and writing in place could
// leave it half written. The host says why.
TEST_F(FolderDriveTest, FileWithOtherNamesIsNotOpenedForWriting) {
  WriteText(root_ / "PROG.COM", "original");
  fs::create_hard_link(root_ / "PROG.COM", root_ / "OTHER.COM");
  Start();
  DosReply h = dos_->Open("PROG.COM", 0x02);
  EXPECT_TRUE(h.carry);
  EXPECT_EQ(h.ax, dos_error::kAccessDenied);
  ASSERT_NE(dos_->LastOpenRefusal(), nullptr);
  EXPECT_STREQ(dos_->LastOpenRefusal(), "the file has other names");
  EXPECT_EQ(ReadDos("OTHER.COM"), "original");
  EXPECT_EQ(dos_->LastOpenRefusal(), nullptr);  // reading is no change
  EXPECT_EQ(ReadText(root_ / "PROG.COM"), "original");
}

// On a full disk a write that cannot be kept fails (the copy cannot be
// made, or old bytes cannot be replaced), and the file stays as it was;
// only a write past the end may keep less than was asked, the size telling.
TEST_F(FolderDriveTest, FullDiskFailsWritesThatCannotBeKeptAndShortensAppends) {
  const fs::path small = root_.parent_path() / "small";
  fs::create_directories(small);
  if (geteuid() != 0 ||
      std::system(("mount -t tmpfs -o size=64k tmpfs " + small.string() + " 2>/dev/null").c_str()) !=
          0) {
    GTEST_SKIP() << "cannot mount a small file system";
  }
  struct Unmount {
    const fs::path& at;
    ~Unmount() { EXPECT_EQ(std::system(("umount " + at.string()).c_str()), 0); }
  } unmount{small};
  WriteText(small / "PROG.COM", std::string(40 * 1024, 'p'));
  Start(DriveMount{'C', small.string(), false});
  DosReply h = dos_->Open("PROG.COM", 0x02);
  ASSERT_FALSE(h.carry);
  const std::uint8_t text[] = {'N', 'E', 'W'};
  const DosReply wrote = dos_->Write(h.ax, text, 3);
  EXPECT_TRUE(wrote.carry);
  dos_->Close(h.ax);
  EXPECT_EQ(ReadText(small / "PROG.COM"), std::string(40 * 1024, 'p'));
  EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1);

  fs::remove(small / "PROG.COM");
  WriteText(small / "TAIL.COM", "head");
  Start(DriveMount{'C', small.string(), false});
  h = dos_->Open("TAIL.COM", 0x02);
  ASSERT_FALSE(h.carry);
  std::uint32_t end = 0;
  dos_->Seek(h.ax, 2, 0, end);
  const std::vector<std::uint8_t> tail(65000, 't');
  const DosReply kept = dos_->Write(h.ax, tail.data(), static_cast<std::uint16_t>(tail.size()));
  ASSERT_FALSE(kept.carry);
  EXPECT_GT(kept.ax, 0);
  EXPECT_LT(kept.ax, tail.size());
  ASSERT_FALSE(dos_->Close(h.ax).carry);
  dos_.reset();
  EXPECT_EQ(ReadText(small / "TAIL.COM"), "head" + std::string(kept.ax, 't'));
  EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1);
}

// Sizes: a file up to 4 GiB - 1 is read and written like any other, in a
// copy that keeps its holes and nothing of it in memory; a larger one DOS
// cannot describe is refused with the reason.
TEST_F(FolderDriveTest, LargeSparseFilesAreChangedInACopyThatKeepsTheirHoles) {
  constexpr off_t kLarge = off_t{3} << 30;
  constexpr off_t kTooLarge = (off_t{4} << 30) + 1;
  for (const auto& [name, size] : {std::pair{"LARGE.COM", kLarge}, std::pair{"HUGE.COM", kTooLarge}}) {
    WriteText(root_ / name, "MZ head");
    fs::resize_file(root_ / name, static_cast<std::uintmax_t>(size));
  }
  Start();
  DosReply h = dos_->Open("LARGE.COM", 0x02);
  ASSERT_FALSE(h.carry);
  std::uint32_t end = 0;
  ASSERT_FALSE(dos_->Seek(h.ax, 2, 0, end).carry);
  EXPECT_EQ(end, static_cast<std::uint32_t>(kLarge));
  const std::uint8_t text[] = {'N', 'E', 'W'};
  std::uint32_t at = 0;
  ASSERT_FALSE(dos_->Seek(h.ax, 0, static_cast<std::int32_t>(kLarge - 3), at).carry);
  EXPECT_FALSE(dos_->Write(h.ax, text, 3).carry);
  ASSERT_FALSE(dos_->Seek(h.ax, 0, 0, at).carry);
  EXPECT_FALSE(dos_->Write(h.ax, text, 3).carry);
  ASSERT_FALSE(dos_->Close(h.ax).carry);
  struct stat st{};
  ASSERT_EQ(stat((root_ / "LARGE.COM").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kLarge);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
  EXPECT_EQ(ReadDos("LARGE.COM").substr(0, 7), "NEWhead");
  std::ifstream tail(root_ / "LARGE.COM", std::ios::binary);
  tail.seekg(kLarge - 4);
  char last[4] = {};
  tail.read(last, 4);
  EXPECT_EQ(std::string(last, 4), std::string("\0NEW", 4));

  EXPECT_EQ(ReadDos("HUGE.COM"), "error 5");
  ASSERT_NE(dos_->LastOpenRefusal(), nullptr);
  EXPECT_STREQ(dos_->LastOpenRefusal(), "file too large for DOS");
  EXPECT_TRUE(dos_->Open("HUGE.COM", 0x02).carry);
  EXPECT_STREQ(dos_->LastOpenRefusal(), "file too large for DOS");
}

// Links are judged by where they lead. A target outside the folder or one that does not exist
// leaves the link out of listings, and so does a directory already on the path walked, which would
// make the tree endless. Other links appear as ordinary files and directories.
TEST_F(FolderDriveTest, LinksNeverLeadOutOfTheFolder) {
  fs::path outside = root_.parent_path() / "outside";
  fs::create_directories(outside);
  WriteText(outside / "SECRET.TXT", "secret");
  WriteText(root_ / "REAL.TXT", "real");
  fs::create_directories(root_ / "X" / "DEEP");
  fs::create_directories(root_ / "Y");
  fs::create_symlink(outside / "SECRET.TXT", root_ / "OUTFILE.TXT");
  fs::create_directory_symlink(outside, root_ / "OUTDIR");
  fs::create_symlink("../REAL.TXT", root_ / "Y" / "INFILE.TXT");
  fs::create_symlink(root_ / "NOWHERE", root_ / "DANGLE");
  fs::create_directory_symlink("..", root_ / "X" / "DEEP" / "UP");   // to an ancestor
  fs::create_directory_symlink("../Y", root_ / "X" / "TOY");          // X\TOY\BACK -> X: a loop
  fs::create_directory_symlink("../X", root_ / "Y" / "BACK");
  Start();
  EXPECT_EQ(Found("*.*"), (std::vector<std::string>{"REAL.TXT", "X", "Y"}));
  EXPECT_EQ(ReadDos("OUTFILE.TXT"), "error 2");
  EXPECT_TRUE(dos_->ChangeDirectory("OUTDIR").carry);
  EXPECT_EQ(ReadDos("REAL.TXT"), "real");
  EXPECT_EQ(ReadDos("Y\\INFILE.TXT"), "real");  // a link inside shows as what it points at
  // UP leads back to X, which is on the path to DEEP, so it is left out.
  EXPECT_EQ(Found("X\\DEEP\\*.*"), (std::vector<std::string>{".", ".."}));
  // X\TOY shows the contents of Y, but BACK would lead to X again and is dropped. Coming from the
  // other side, Y\BACK shows X and drops TOY instead: the same link can be listed on one path and
  // missing on another.
  EXPECT_EQ(Found("X\\TOY\\*.*"), (std::vector<std::string>{".", "..", "INFILE.TXT"}));
  EXPECT_EQ(Found("Y\\BACK\\*.*"), (std::vector<std::string>{".", "..", "DEEP"}));
  // The second step up would leave the root of the drive, so nothing is found.
  EXPECT_EQ(Found("X\\..\\..\\*.*"), std::vector<std::string>{});
}

TEST_F(FolderDriveTest, FolderSwappedForALinkFailsLikeAMissingOne) {
  // Both ways of opening paths below the root have to pass the same checks. The switch is static
  // and outlives this test, so it is set back to true after the loop.
  for (bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "component by component");
    FolderRoot::UseOpenat2(openat2);
    // remove_all deletes a link itself and not its target, so the SUB link left by the first round
    // does not lead the removal into "outside".
    fs::remove_all(root_);
    fs::path outside = root_.parent_path() / "outside";
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::create_directories(root_ / "SUB" / "DEEP");
    WriteText(root_ / "SUB" / "A.COM", "inside");
    WriteText(root_ / "SUB" / "DEEP" / "D.COM", "inside");
    WriteText(outside / "A.COM", "outside");
    WriteText(outside / "B.COM", "outside");
    fs::create_directories(outside / "DEEP");
    WriteText(outside / "DEEP" / "D.COM", "outside");
    Start();
    // Listing, entering and reading come before the swap, so the drive may hold on to what it
    // learned about the real SUB. The swap then tests that this knowledge does not carry it
    // through the link.
    ASSERT_EQ(Found("SUB\\*.*"), (std::vector<std::string>{".", "..", "A.COM", "DEEP"}));
    ASSERT_FALSE(dos_->ChangeDirectory("SUB").carry);
    ASSERT_EQ(ReadDos("DEEP\\D.COM"), "inside");
    // Renamed away and replaced by a link out of the drive, as the scan goes on.
    fs::rename(root_ / "SUB", root_ / "AWAY");
    fs::create_directory_symlink(outside, root_ / "SUB");
    // The file outside has the same name, so following the link would give "outside" instead of an
    // error.
    EXPECT_EQ(ReadDos("A.COM"), "error 2");
    EXPECT_TRUE(ReadDos("DEEP\\D.COM").starts_with("error "));  // its listing may be kept
    EXPECT_EQ(Found("*.*"), std::vector<std::string>{});
    DosReply h = dos_->Open("A.COM", 0x02);
    // The open may succeed or fail; the test leaves that open. What counts is that a write and a
    // close after it do not reach the folder outside, which the checks below look at.
    if (!h.carry) {
      const std::uint8_t text[] = {'X'};
      dos_->Write(h.ax, text, 1);
      dos_->Close(h.ax);
    }
    dos_->SetAttributes("A.COM", dos_attr::kReadOnly);
    dos_->Delete("B.COM");
    EXPECT_EQ(ReadText(outside / "A.COM"), "outside");
    EXPECT_TRUE(fs::exists(outside / "B.COM"));
    // SetAttributes with read-only would have cleared this bit had it gone through the link.
    EXPECT_EQ(fs::status(outside / "A.COM").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
    // A.COM, B.COM and DEEP. A fourth entry would be a file created through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 3);
    EXPECT_EQ(ReadText(root_ / "AWAY" / "A.COM"), "inside");
    // The drive must be gone before the next round deletes its folder and switches the way paths
    // are opened.
    dos_.reset();
  }
  FolderRoot::UseOpenat2(true);
}

TEST_F(FolderDriveTest, AFolderListedIsEnteredAgainWithoutALookUntilTheProgramWaits) {
  // Coming back up to a folder it listed, a walk is not held up by a look
  // at its permissions; once the program has waited for the user, who may
  // have changed them, they are looked at again.
  fs::create_directories(root_ / "SUB");
  if (geteuid() == 0) {
    ASSERT_EQ(chown((root_ / "SUB").c_str(), 65534, 65534), 0);  // the child's own
  }
  InChildAsUser([this] {
    Start();
    if (Found("SUB\\*.*").size() != 2) return 1;
    chmod((root_ / "SUB").c_str(), 0);
    if (dos_->ChangeDirectory("SUB").carry) return 2;
    dos_->ChangeDirectory("\\");
    dos_->ForgetReadAhead();
    return dos_->ChangeDirectory("SUB").ax == dos_error::kAccessDenied ? 0 : 3;
  });
  fs::permissions(root_ / "SUB", fs::perms(0755));
}

TEST_F(FolderDriveTest, ASearchAfterEnteringAFolderShowsWhatChangedInBetween) {
  // Entering a folder may take its listing from the walk ahead for the
  // search to come; what the program changes in between still shows.
  fs::create_directories(root_ / "SUB");
  for (const char* name : {"A.COM", "B.COM"}) WriteText(root_ / "SUB" / name, std::string(500, 'x'));
  Start();
  ASSERT_EQ(Found("*.*"), std::vector<std::string>{"SUB"});  // the walk starts
  ASSERT_FALSE(dos_->ChangeDirectory("SUB").carry);
  ASSERT_FALSE(dos_->Delete("A.COM").carry);
  EXPECT_EQ(Found("*.*"), (std::vector<std::string>{".", "..", "B.COM"}));
}

// Opening a FIFO for reading normally waits for a writer, and here there is none, so a drive that
// opened it that way would hang the test. The FIFO is treated as if it did not exist.
TEST_F(FolderDriveTest, FifoIsNotOfferedAndNeverBlocks) {
  WriteText(root_ / "A.COM", "a");
  ASSERT_EQ(mkfifo((root_ / "PIPE.COM").c_str(), 0644), 0);
  Start();
  EXPECT_EQ(Found("*.*"), std::vector<std::string>{"A.COM"});
  EXPECT_EQ(ReadDos("PIPE.COM"), "error 2");
}

TEST_F(FolderDriveTest, UnreadableFileIsAccessDenied) {
  WriteText(root_ / "LOCKED.COM", "l");
  fs::permissions(root_ / "LOCKED.COM", fs::perms::none);
  // The child may run as another user and needs to enter and list the folder. The file alone is
  // closed to it, so its name still shows while reading it gives error 5.
  fs::permissions(root_, fs::perms(0755));
  InChildAsUser([this] {
    Start();
    if (Found("*.*") != std::vector<std::string>{"LOCKED.COM"}) return 1;
    return ReadDos("LOCKED.COM") == "error 5" ? 0 : 2;
  });
}

// A file whose host permissions keep the user from writing it (another
// user's file in a folder everyone may write) is refused at the open, not
// replaced by a copy of the user's own at the close.
TEST_F(FolderDriveTest, FileTheUserMayNotWriteIsNotOpenedForWriting) {
  // Only root can leave a file that belongs to someone other than the user the child turns into.
  if (geteuid() != 0) GTEST_SKIP() << "needs a file that belongs to another user";
  WriteText(root_ / "OTHERS.COM", "theirs");
  fs::permissions(root_ / "OTHERS.COM", fs::perms(0644));
  // Everyone may create and rename entries here, so the host would allow replacing OTHERS.COM
  // although it forbids writing to it. The refusal therefore has to come from the drive.
  fs::permissions(root_, fs::perms(0777));
  InChildAsUser([this] {
    Start();
    DosReply h = dos_->Open("OTHERS.COM", 0x02);
    if (!h.carry) {
      // If the open succeeds after all, the write and close go ahead so that the comparison in the
      // parent shows whether the file was replaced.
      const std::uint8_t text[] = {'m', 'i', 'n', 'e'};
      dos_->Write(h.ax, text, 4);
      dos_->Close(h.ax);
      return 1;
    }
    return h.ax == dos_error::kAccessDenied ? 0 : 2;
  });
  EXPECT_EQ(ReadText(root_ / "OTHERS.COM"), "theirs");
  fs::permissions(root_, fs::perms(0755));
}

TEST_F(FolderDriveTest, FolderThatVanishesOrTurnsUnreadableGivesIoErrors) {
  WriteText(root_ / "A.COM", "a");
  fs::create_directories(root_ / "SUB");
  Start();
  ASSERT_EQ(Found("*.*"), (std::vector<std::string>{"A.COM", "SUB"}));
  fs::path away = root_.string() + "-gone";
  // The root was listed just before, so a drive answering from a kept listing would still find
  // A.COM. It must notice that the folder is gone and report a general failure, not a missing
  // file.
  fs::rename(root_, away);
  SearchRecord record;
  EXPECT_EQ(dos_->FindFirst("*.*", 0, record).ax, dos_error::kGeneralFailure);
  EXPECT_EQ(dos_->Open("A.COM", 0x80).ax, dos_error::kGeneralFailure);
  fs::rename(away, root_);
  fs::permissions(root_, fs::perms(0755));
  if (geteuid() == 0) {
    // The id is the one InChildAsUser switches to. The child has to own the folder to change its
    // mode.
    ASSERT_EQ(chown(root_.c_str(), 65534, 65534), 0);  // the child's own
  }
  dos_.reset();  // its read-ahead threads would not exist in the child
  InChildAsUser([this] {
    Start();
    if (Found("*.*").size() != 2) return 1;
    // Without any permission bits even the owner cannot read the folder, as long as the owner is
    // not root.
    chmod(root_.c_str(), 0);
    SearchRecord r;
    return dos_->FindFirst("*.*", 0, r).ax == dos_error::kGeneralFailure ? 0 : 2;
  });
  fs::permissions(root_, fs::perms(0755));
}

// Once the walk has started, C.COM to F.COM may already be in memory when the drive writes one and
// deletes another. Later opens must show the change, whether or not the old contents had been read
// ahead.
TEST_F(FolderDriveTest, ReadAheadNeverShowsWhatTheDriveChanged) {
  std::vector<std::string> contents;
  for (char name = 'A'; name <= 'F'; ++name) {
    // Files beyond one block of read-ahead, so that heads and the rest meet.
    contents.push_back(std::string(5000, name) + "end of " + name);
    WriteText(root_ / (std::string(1, name) + ".COM"), contents.back());
  }
  Start();
  ASSERT_EQ(Found("*.*").size(), 6u);
  EXPECT_EQ(ReadDos("A.COM").substr(0, 3), "AAA");  // the walk starts; B to F are read ahead
  DosReply h = dos_->Open("C.COM", 0x02);
  ASSERT_FALSE(h.carry);
  const std::uint8_t text[] = {'N', 'E', 'W'};
  dos_->Write(h.ax, text, 3);
  dos_->Close(h.ax);
  EXPECT_FALSE(dos_->Delete("D.COM").carry);
  EXPECT_EQ(ReadDos("B.COM").substr(0, 3), "BBB");
  EXPECT_EQ(ReadDos("C.COM").substr(0, 3), "NEW");
  EXPECT_EQ(ReadDos("D.COM"), "error 2");
  DosReply f = dos_->Open("F.COM", 0x80);
  ASSERT_FALSE(f.carry);
  std::uint32_t position = 0;
  // Method 2 counts from the end: 5,008 - 8 = 5,000, just where "end of F" begins. The read asks
  // for 16 bytes and gets the 8 that are left.
  dos_->Seek(f.ax, 2, -8, position);
  std::uint8_t end[16] = {};
  EXPECT_EQ(dos_->Read(f.ax, end, sizeof end).ax, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(end), 8), "end of F");
  dos_->Close(f.ax);
}

TEST_F(FolderDriveTest, ReadsCrossBetweenWhatWasReadAheadAndTheRest) {
  // A COM file jumping to 10,000: its first block and the two blocks from
  // 8,192 are read ahead, the rest is read when asked for.
  std::string bytes(20000, '\0');
  // The pattern repeats every 251 bytes, which does not divide a block size that is a power of
  // two, so bytes taken from the wrong block do not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  bytes[0] = static_cast<char>(0xE9);
  // The jump distance counts from the end of the three-byte instruction: 10,000 - 3 = 9,997, or
  // 0x270D, stored low byte first as 0D 27.
  bytes[1] = static_cast<char>((10000 - 3) & 0xFF);
  bytes[2] = static_cast<char>((10000 - 3) >> 8);
  WriteText(root_ / "JUMP.COM", bytes);
  Start();
  ASSERT_EQ(Found("*.*"), std::vector<std::string>{"JUMP.COM"});  // the walk starts
  DosReply h = dos_->Open("JUMP.COM", 0x80);
  ASSERT_FALSE(h.carry);
  auto read_at = [&](std::uint32_t at, std::uint16_t count) {
    std::uint32_t position = 0;
    dos_->Seek(h.ax, 0, static_cast<std::int32_t>(at), position);
    std::uint8_t got[64] = {};
    DosReply r = dos_->Read(h.ax, got, count);
    return std::string(reinterpret_cast<char*>(got), r.ax);
  };
  // The first three reads straddle multiples of 4,096: 4,090 to 4,105 crosses 4,096, and the next
  // two cross 8,192 and 16,384, where read-ahead bytes meet the others. The last starts 10 bytes
  // before the end and comes back short, as substr does.
  for (std::uint32_t at : {4090u, 8188u, 16380u, 19990u}) {
    EXPECT_EQ(read_at(at, 16), bytes.substr(at, 16)) << at;
  }
  std::uint32_t position = 0;
  dos_->Seek(h.ax, 0, 9999, position);
  std::uint8_t one = 0;
  EXPECT_EQ(dos_->Read(h.ax, &one, 1).ax, 1);
  EXPECT_EQ(one, static_cast<std::uint8_t>(bytes[9999]));
  EXPECT_EQ(read_at(20000, 4), "");
  dos_->Close(h.ax);
}

// A walk from a directory read by the test, as the drive starts one; above
// is the directory holding it, if it is not the drive's root.
std::shared_ptr<const FolderListing> ListingOf(const ListingContext& context, const fs::path& dir,
                                               const fs::path& above = {}) {
  auto listing = std::make_shared<FolderListing>();
  listing->real = dir.string();
  // The chain names the directories from the top down to this one, so the parent's link is built
  // first. A directory without a parent given gets a chain of one.
  listing->chain = FolderChain::Below(
      above.empty() ? nullptr : FolderChain::Below(nullptr, above.string()), dir.string());
  EXPECT_EQ(ReadFolderListing(context, *listing), 0);
  return listing;
}

std::vector<std::string> NamesIn(const std::shared_ptr<const FolderListing>& listing) {
  std::vector<std::string> names;
  // A listing that was not handed over becomes a name no directory here has, so a comparison fails
  // readably instead of following a null pointer.
  if (listing == nullptr) return {"(none)"};
  for (const FolderItem& item : listing->items) names.push_back(item.entry.name);
  return names;
}

std::string BytesOf(const FileHead& head) {
  // Takes the first extent alone, which is the whole file for the small files these tests write.
  return std::string(reinterpret_cast<const char*>(head.extents[0].bytes.get()),
                     head.extents[0].length);
}

TEST(FolderWalkAheadTest, HandsOverListingsAndFilesInTheOrderOfTheWalk) {
  fs::path root = fs::path(test::ScratchDirectory()) / "walk";
  for (const char* dir : {"A", "B/x", "B/a_dir", "_U"}) fs::create_directories(root / dir);
  // In DOS order: A, A.COM, B (A_DIR, X), then B.COM after the walk below
  // B, and _U.
  WriteText(root / "B" / "x" / "F.COM", std::string(500, 'f'));
  WriteText(root / "B" / "x" / "SMALL.TXT", "too small to be opened ahead");
  WriteText(root / "B.COM", std::string(600, 'b'));
  WriteText(root / "A.COM", std::string(700, 'a'));
  // The context points at these two objects. They are declared before the walk and so destroyed
  // after it, when its threads no longer use them.
  AttributeMemory memory;
  FolderRoot folder(root.string());
  ListingContext context{root.string(), &folder, false, &memory};
  FolderWalkAhead walk(context);
  std::shared_ptr<const FolderListing> top = ListingOf(context, root);
  walk.WalkFrom("", top);
  // The file of a listing, as the walk hands it over.
  auto take = [&](const std::shared_ptr<const FolderListing>& listing, const char* name) {
    // The name must be in the listing, because the result of Named is dereferenced unchecked.
    return walk.TakeFile(*listing, *listing->Named(name));
  };

  EXPECT_EQ(NamesIn(walk.TakeListing("A")), (std::vector<std::string>{".", ".."}));
  std::unique_ptr<FileHead> a = take(top, "A.COM");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(BytesOf(*a), std::string(700, 'a'));
  EXPECT_EQ(a->status.st_size, 700);
  walk.Dispose(std::move(a));
  std::shared_ptr<const FolderListing> b = walk.TakeListing("B");
  EXPECT_EQ(NamesIn(b), (std::vector<std::string>{".", "..", "A_DIR", "X"}));
  // Asking for X moves the walk past A_DIR, which stands before it in DOS order.
  std::shared_ptr<const FolderListing> x = walk.TakeListing("B\\X");
  EXPECT_EQ(NamesIn(x), (std::vector<std::string>{".", "..", "F.COM", "SMALL.TXT"}));
  // B\A_DIR was passed over; its listing is gone from the walk.
  EXPECT_EQ(walk.TakeListing("B\\A_DIR"), nullptr);
  std::unique_ptr<FileHead> f = take(x, "F.COM");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(BytesOf(*f), std::string(500, 'f'));
  walk.Dispose(std::move(f));
  EXPECT_EQ(take(x, "SMALL.TXT"), nullptr);
  std::unique_ptr<FileHead> b_com = take(top, "B.COM");
  ASSERT_NE(b_com, nullptr);
  EXPECT_EQ(BytesOf(*b_com), std::string(600, 'b'));
  walk.Dispose(std::move(b_com));
  EXPECT_EQ(take(top, "A.COM"), nullptr);  // taken already

  walk.Forget();
  EXPECT_EQ(walk.TakeListing("_U"), nullptr);
  // The key is now "B" and the chain includes the root above it, so the walk starts in the middle
  // of the tree while its keys still count from the root.
  walk.WalkFrom("B", ListingOf(context, root / "B", root));
  x = walk.TakeListing("B\\X");
  EXPECT_EQ(NamesIn(x), (std::vector<std::string>{".", "..", "F.COM", "SMALL.TXT"}));
  walk.Stop();  // the threads end and the walk with them
  EXPECT_EQ(take(x, "F.COM"), nullptr);
}

TEST(FolderWalkAheadTest, HandsOverEachFileAfterAPassThatOnlyListed) {
  // A counting pass plans the files of a directory together; the scan
  // that follows still gets each file, also when it passes over some.
  fs::path root = fs::path(test::ScratchDirectory()) / "runs";
  fs::create_directories(root / "D" / "E");
  for (char n = '1'; n <= '6'; ++n) {
    // n is a character, so the sizes run from 400 + 49 = 449 to 454 bytes. Each file differs in
    // length and content, and a mix-up shows.
    WriteText(root / "D" / (std::string("F") + n + ".COM"), std::string(400 + n, n));
  }
  WriteText(root / "D" / "F3A.TXT", "small, between two planned files");
  WriteText(root / "D" / "E" / "G.COM", std::string(450, 'g'));
  AttributeMemory memory;
  FolderRoot folder(root.string());
  ListingContext context{root.string(), &folder, false, &memory};
  FolderWalkAhead walk(context);
  std::shared_ptr<const FolderListing> top = ListingOf(context, root);
  walk.WalkFrom("", top);
  ASSERT_NE(walk.TakeListing("D"), nullptr);
  ASSERT_NE(walk.TakeListing("D\\E"), nullptr);

  // The first pass took listings and no files. Starting again from the same listing must make the
  // files available once more.
  walk.WalkFrom("", top);
  std::shared_ptr<const FolderListing> d = walk.TakeListing("D");
  ASSERT_NE(d, nullptr);
  std::shared_ptr<const FolderListing> e = walk.TakeListing("D\\E");
  ASSERT_NE(e, nullptr);
  auto take = [&](const std::shared_ptr<const FolderListing>& listing, const std::string& name) {
    std::unique_ptr<FileHead> head = walk.TakeFile(*listing, *listing->Named(name));
    std::string bytes = head != nullptr ? BytesOf(*head) : "(none)";
    walk.Dispose(std::move(head));
    return bytes;
  };
  EXPECT_EQ(take(e, "G.COM"), std::string(450, 'g'));
  EXPECT_EQ(take(d, "F1.COM"), std::string(449, '1'));
  // Taking F3.COM passes over F2.COM, so F2.COM can no longer be had afterwards.
  EXPECT_EQ(take(d, "F3.COM"), std::string(451, '3'));  // F2.COM passed over
  EXPECT_EQ(take(d, "F2.COM"), "(none)");
  EXPECT_EQ(take(d, "F3A.TXT"), "(none)");
  for (char n = '4'; n <= '6'; ++n) {
    EXPECT_EQ(take(d, std::string("F") + n + ".COM"), std::string(400 + n, n));
  }
}

TEST(FolderWalkAheadTest, KeepsUpWithAProgramThatListsFasterThanItReads) {
  // A deep and wide tree listed as fast as the program can: every listing
  // comes whole and in order, whether a worker or the program's thread
  // read it.
  fs::path root = fs::path(test::ScratchDirectory()) / "wide";
  std::vector<std::string> keys;
  for (int i = 0; i < 12; ++i) {
    // Starting at 10 keeps every number at two digits, so the DOS order of the names is the order
    // of creation. The keys are collected in that order too, each directory before those below it:
    // 12 * 4 = 48 keys.
    std::string top = "D" + std::to_string(10 + i);
    fs::create_directories(root / top);
    keys.push_back(top);
    for (int j = 0; j < 3; ++j) {
      std::string below = "E" + std::to_string(j);
      fs::create_directories(root / top / below);
      WriteText(root / top / below / "FILE.TXT", std::to_string(i * 3 + j));
      keys.push_back(top + "\\" + below);
    }
  }
  AttributeMemory memory;
  FolderRoot folder(root.string());
  ListingContext context{root.string(), &folder, false, &memory};
  FolderWalkAhead walk(context);
  for (int round = 0; round < 2; ++round) {  // the second time from the kept listings
    walk.WalkFrom("", ListingOf(context, root));
    for (const std::string& key : keys) {
      std::shared_ptr<const FolderListing> listing = walk.TakeListing(key);
      ASSERT_NE(listing, nullptr) << key;
      std::vector<std::string> expected = {".", ".."};
      expected.push_back(key.find('\\') == std::string::npos ? "E0" : "FILE.TXT");
      if (expected.back() == "E0") expected.insert(expected.end(), {"E1", "E2"});
      EXPECT_EQ(NamesIn(listing), expected) << key;
    }
  }
}

// Whether one of the extents read ahead holds offset.
bool HeldAhead(const FileHead& head, std::uint32_t offset) {
  for (std::size_t k = 0; k < head.extent_count; ++k) {
    const FileHead::Extent& e = head.extents[k];
    // The start is compared first so that the unsigned subtraction cannot wrap. The end is
    // exclusive: an extent from 100 with length 50 holds 100 to 149.
    if (offset >= e.start && offset - e.start < e.length) return true;
  }
  return false;
}

TEST(FolderWalkAheadTest, ReadsAheadWhereTheFirstBytesPoint) {
  fs::path dir = fs::path(test::ScratchDirectory()) / "heads";
  fs::create_directories(dir);
  for (const test::NamedProgram& program : test::ProgramsPointingFar()) {
    test::WriteHostFile((dir / program.name).string(), program.bytes);
  }

  FileHead head;
  const FolderRoot folder(dir.string());
  ASSERT_TRUE(OpenFileHead(folder, (dir / "WIN.EXE").string(), head));
  EXPECT_TRUE(HeldAhead(head, 20496));
  // The caller owns the descriptor in the head, and the next OpenFileHead reuses the same head, so
  // it is closed in between.
  close(head.fd);

  ASSERT_TRUE(OpenFileHead(folder, (dir / "PROG.EXE").string(), head));
  EXPECT_EQ(head.extents[0].length, FileHead::kBlock);
  // One extent for the beginning and one for the place the header points at. The second also holds
  // the spot a whole block further on, so it is longer than one block, while 12,000 in the gap
  // between them is not read.
  EXPECT_EQ(head.extent_count, 2u);
  EXPECT_TRUE(HeldAhead(head, 20512));
  EXPECT_TRUE(HeldAhead(head, 20512 + FileHead::kBlock));
  EXPECT_FALSE(HeldAhead(head, 12000));
  close(head.fd);

  ASSERT_TRUE(OpenFileHead(folder, (dir / "LONG.COM").string(), head));
  EXPECT_EQ(head.extent_count, 4u);
  for (std::uint32_t spot : {0u, 30000u, 39315u, 14211u}) EXPECT_TRUE(HeldAhead(head, spot)) << spot;
  EXPECT_FALSE(HeldAhead(head, 60000));
  close(head.fd);
  EXPECT_FALSE(OpenFileHead(folder, (dir / "MISSING.COM").string(), head));
  // A failed open leaves -1 and not the number of the descriptor closed just before.
  EXPECT_EQ(head.fd, -1);
}

TEST_F(FolderDriveTest, ReadAheadIsDroppedWhileTheProgramWaitsForTheUser) {
  for (const char* dir : {"ONE", "TWO"}) fs::create_directories(root_ / dir);
  WriteText(root_ / "TWO" / "OLD.COM", std::string(500, 'o'));
  DriveMount mount{'C', root_.string(), false};
  mount.read_ahead.workers = 1;
  Start(mount);
  ASSERT_EQ(Found("*.*"), (std::vector<std::string>{"ONE", "TWO"}));  // reading ahead begins
  ASSERT_EQ(Found("ONE\\*.*"), (std::vector<std::string>{".", ".."}));
  // TWO may be read ahead by now, with OLD.COM. The program waits for a
  // key, as the machine tells the drives, and the user changes TWO.
  dos_->ForgetReadAhead();
  WriteText(root_ / "TWO" / "NEW.COM", std::string(500, 'n'));
  fs::remove(root_ / "TWO" / "OLD.COM");
  EXPECT_EQ(Found("TWO\\*.*"), (std::vector<std::string>{".", "..", "NEW.COM"}));
  EXPECT_EQ(ReadDos("TWO\\OLD.COM"), "error 2");
}

TEST(FolderWalkAheadTest, AWalkAgainUsesTheListingsKeptOnlyWhereNothingChanged) {
  fs::path root = fs::path(test::ScratchDirectory()) / "again";
  for (const char* dir : {"A", "B"}) fs::create_directories(root / dir);
  WriteText(root / "B" / "OLD.TXT", "old");
  AttributeMemory memory;
  FolderRoot folder(root.string());
  ListingContext context{root.string(), &folder, false, &memory};
  FolderWalkAhead walk(context);
  walk.WalkFrom("", ListingOf(context, root));
  std::shared_ptr<const FolderListing> a = walk.TakeListing("A");
  std::shared_ptr<const FolderListing> b = walk.TakeListing("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // B changes; its modification time is set apart from the first reading's,
  // however coarse the file system's clock.
  WriteText(root / "B" / "NEW.TXT", "new");
  const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root / "B").c_str(), later, 0), 0);
  walk.WalkFrom("", ListingOf(context, root));
  EXPECT_EQ(walk.TakeListing("A"), a);  // kept, and A is as it was
  std::shared_ptr<const FolderListing> b_again = walk.TakeListing("B");
  EXPECT_NE(b_again, b);
  EXPECT_EQ(NamesIn(b_again), (std::vector<std::string>{".", "..", "NEW.TXT", "OLD.TXT"}));
}

TEST(KeptListingsTest, KeepsWhatCameFirstWithinItsBytes) {
  KeptListings kept;
  // Listings of about 120 KB each: the first twenty-odd are kept.
  auto listing_of = [](int n, std::size_t items) {
    auto listing = std::make_shared<FolderListing>();
    listing->real = "/dir" + std::to_string(n);
    listing->items.resize(items);
    return listing;
  };
  for (int n = 0; n < 100; ++n) kept.Keep(listing_of(n, 1000));
  ASSERT_NE(kept.Find("/dir0"), nullptr);
  EXPECT_NE(kept.Find("/dir20"), nullptr);
  EXPECT_EQ(kept.Find("/dir40"), nullptr);
  EXPECT_EQ(kept.Find("/dir99"), nullptr);
  // A directory read again is kept as now, the room it took used again.
  kept.Keep(listing_of(0, 10));
  EXPECT_EQ(kept.Find("/dir0")->items.size(), 10u);
  kept.Keep(listing_of(99, 1000));
  EXPECT_NE(kept.Find("/dir99"), nullptr);
}

}  // namespace
}  // namespace zub::host
