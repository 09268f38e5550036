// What is special about folder drives: names, attributes in the host file
// system, links, odd files, a vanishing folder and the all-or-nothing write.
#include "platform/host/folder_drive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/folder_readahead.h"
#include "platform/host/host_dos.h"
#include "support/image_builder.h"

namespace zub::host {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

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
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    _exit(check());
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class FolderDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(test::ScratchDirectory()) / "c";
    fs::create_directories(root_);
  }
  void Start(bool read_only = false) {
    DriveMount mount{'C', root_.string(), read_only};
    dos_ = std::make_unique<HostDos>(std::vector<DriveMount>{mount}, 600 * 1024,
                                     [](int, const std::string&) { std::abort(); });
  }
  std::vector<std::string> Found(const char* pattern) {
    std::vector<std::string> names;
    SearchRecord record;
    for (DosReply r = dos_->FindFirst(pattern, 0x16, record); !r.carry; r = dos_->FindNext(record)) {
      names.push_back(record.name);
    }
    return names;
  }
  std::string ReadDos(const char* name) {
    DosReply r = dos_->Open(name, 0x80);
    if (r.carry) return "error " + std::to_string(r.ax);
    std::uint8_t buffer[256];
    DosReply got = dos_->Read(r.ax, buffer, sizeof buffer);
    dos_->Close(r.ax);
    return std::string(reinterpret_cast<char*>(buffer), got.ax);
  }

  fs::path root_;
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
  EXPECT_FALSE(dos_->Delete("\\LONGFI~1.EXE").carry);
  EXPECT_FALSE(fs::exists(root_ / "Long File Name.exe"));
  Start();  // the same names in the next run
  EXPECT_EQ(ReadDos("README~1.TXT"), "lower");
}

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
  EXPECT_EQ(st.st_mode & 0222, 0u);
  char value[16] = {};
  if (getxattr((root_ / "PLAIN.COM").c_str(), "user.DOSATTRIB", value, sizeof value) > 0) {
    EXPECT_STREQ(value, "0x04");
  }
  ASSERT_FALSE(dos_->SetAttributes("PLAIN.COM", 0).carry);
  stat((root_ / "PLAIN.COM").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  dos_->GetAttributes("PLAIN.COM", attributes);
  EXPECT_EQ(attributes, 0);
}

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
  Start();
  std::uint16_t attributes = 0;
  dos_->GetAttributes("PROG.COM", attributes);
  EXPECT_EQ(attributes, dos_attr::kHidden);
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
    dos_->Write(h.ax, &zero, 0);
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(root_ / "VICTIM.EXE"), "MZ original contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(FolderDriveTest, StaleTemporaryFilesAreHiddenAndRemoved) {
  WriteText(root_ / "A.COM", "a");
  WriteText(root_ / ".~zub999999999.1", "left by a killed run");
  Start(true);
  EXPECT_EQ(Found("*.*"), std::vector<std::string>{"A.COM"});
  EXPECT_TRUE(fs::exists(root_ / ".~zub999999999.1"));  // a read-only mount leaves it
  Start();
  EXPECT_EQ(Found("*.*"), std::vector<std::string>{"A.COM"});
  EXPECT_FALSE(fs::exists(root_ / ".~zub999999999.1"));
}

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
  EXPECT_EQ(Found("X\\DEEP\\*.*"), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(Found("X\\TOY\\*.*"), (std::vector<std::string>{".", "..", "INFILE.TXT"}));
  EXPECT_EQ(Found("Y\\BACK\\*.*"), (std::vector<std::string>{".", "..", "DEEP"}));
  EXPECT_EQ(Found("X\\..\\..\\*.*"), std::vector<std::string>{});
}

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
  fs::permissions(root_, fs::perms(0755));
  InChildAsUser([this] {
    Start();
    if (Found("*.*") != std::vector<std::string>{"LOCKED.COM"}) return 1;
    return ReadDos("LOCKED.COM") == "error 5" ? 0 : 2;
  });
}

TEST_F(FolderDriveTest, FolderThatVanishesOrTurnsUnreadableGivesIoErrors) {
  WriteText(root_ / "A.COM", "a");
  fs::create_directories(root_ / "SUB");
  Start();
  ASSERT_EQ(Found("*.*"), (std::vector<std::string>{"A.COM", "SUB"}));
  fs::path away = root_.string() + "-gone";
  fs::rename(root_, away);
  SearchRecord record;
  EXPECT_EQ(dos_->FindFirst("*.*", 0, record).ax, dos_error::kGeneralFailure);
  EXPECT_EQ(dos_->Open("A.COM", 0x80).ax, dos_error::kGeneralFailure);
  fs::rename(away, root_);
  fs::permissions(root_, fs::perms(0755));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(root_.c_str(), 65534, 65534), 0);  // the child's own
  }
  dos_.reset();  // its read-ahead threads would not exist in the child
  InChildAsUser([this] {
    Start();
    if (Found("*.*").size() != 2) return 1;
    chmod(root_.c_str(), 0);
    SearchRecord r;
    return dos_->FindFirst("*.*", 0, r).ax == dos_error::kGeneralFailure ? 0 : 2;
  });
  fs::permissions(root_, fs::perms(0755));
}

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
  dos_->Seek(f.ax, 2, -8, position);
  std::uint8_t end[16] = {};
  EXPECT_EQ(dos_->Read(f.ax, end, sizeof end).ax, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(end), 8), "end of F");
  dos_->Close(f.ax);
}

TEST(FolderReadAheadTest, HandsOverPlannedFilesInOrderAndDropsTheRest) {
  fs::path dir = fs::path(test::ScratchDirectory()) / "ahead";
  fs::create_directories(dir);
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back((dir / ("F" + std::to_string(i))).string());
    WriteText(paths.back(), std::string(100 + i, static_cast<char>('a' + i)));
  }
  FolderReadAhead ahead;
  ahead.Plan(paths);
  FolderReadAhead::Head head;
  ASSERT_TRUE(ahead.Take(paths[1], head));  // F0 is passed over
  EXPECT_TRUE(head.head_read);
  EXPECT_EQ(std::string(head.bytes.begin(), head.bytes.end()), std::string(101, 'b'));
  EXPECT_EQ(head.status.st_size, 101);
  ahead.Dispose(head.fd);
  EXPECT_FALSE(ahead.Take(paths[0], head));
  EXPECT_FALSE(ahead.Take((dir / "unplanned").string(), head));
  ahead.Forget();
  EXPECT_FALSE(ahead.Take(paths[2], head));
  ahead.Plan({paths[3]});
  ahead.Stop();  // the thread ends and the plan with it
  EXPECT_FALSE(ahead.Take(paths[3], head));
}

std::vector<std::string> NamesIn(const RawListing& listing) {
  std::vector<std::string> names;
  for (const RawListing::Entry& entry : listing.entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderListAheadTest, ReadsDirectoriesDepthFirstInDosNameOrder) {
  fs::path root = fs::path(test::ScratchDirectory()) / "lists";
  for (const char* dir : {"A", "B/x", "B/a_dir", "_U"}) fs::create_directories(root / dir);
  WriteText(root / "B" / "x" / "f.txt", "f");
  RawListing listing;
  ASSERT_EQ(ReadRawListing(root.string(), listing), 0);
  FolderListAhead ahead;
  ahead.Plan(SubdirectoriesOf(root.string(), listing));
  // '_' sorts after the letters, as in the DOS names; "x" after "a_dir".
  for (const char* dir : {"A", "B", "B/a_dir", "B/x", "_U"}) {
    ASSERT_TRUE(ahead.Take((root / dir).string(), listing)) << dir;
  }
  EXPECT_EQ(NamesIn(listing), std::vector<std::string>{});
  EXPECT_FALSE(ahead.Take((root / "B").string(), listing));  // taken already

  ahead.Plan(SubdirectoriesOf(root.string(), (ReadRawListing(root.string(), listing), listing)));
  ASSERT_TRUE(ahead.Take((root / "B").string(), listing));  // A passed
  EXPECT_EQ(NamesIn(listing), (std::vector<std::string>{"a_dir", "x"}));
  ASSERT_TRUE(ahead.Take((root / "B" / "x").string(), listing));  // B/a_dir passed
  EXPECT_EQ(NamesIn(listing), std::vector<std::string>{"f.txt"});
  EXPECT_FALSE(ahead.Take((root / "A").string(), listing));
  ahead.Forget();
  EXPECT_FALSE(ahead.Take((root / "_U").string(), listing));
  ahead.Stop();
}

TEST_F(FolderDriveTest, ListingReadAheadShowsLaterChanges) {
  for (const char* dir : {"ONE", "TWO"}) fs::create_directories(root_ / dir);
  WriteText(root_ / "TWO" / "OLD.COM", std::string(500, 'o'));
  Start();
  ASSERT_EQ(Found("*.*"), (std::vector<std::string>{"ONE", "TWO"}));  // reading ahead begins
  ASSERT_EQ(Found("ONE\\*.*"), (std::vector<std::string>{".", ".."}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // TWO is read ahead meanwhile
  WriteText(root_ / "TWO" / "NEW.COM", std::string(500, 'n'));
  fs::remove(root_ / "TWO" / "OLD.COM");
  EXPECT_EQ(Found("TWO\\*.*"), (std::vector<std::string>{".", "..", "NEW.COM"}));
  EXPECT_EQ(ReadDos("TWO\\OLD.COM"), "error 2");
}

}  // namespace
}  // namespace zub::host
