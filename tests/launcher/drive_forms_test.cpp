// The forms of --drive from the outside: a folder, a floppy image, a
// write-protected image and a partitioned hard-disk image each hold a
// sample that a SCAN run finds; broken sources are refused before the start.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "support/image_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

std::string Infected() {
  const Bytes bytes = InfectedProgram(5, SampleKind::kCom).bytes;
  return std::string(bytes.begin(), bytes.end());
}

// SCAN with one --drive value as the only drive; the key script runs out
// in the result list. The report.
std::string ScanReport(const std::string& dir, const std::string& drive, char letter) {
  WriteFile(dir + "/keys", kDown + kDown + "\r");
  ZubRun run = RunZub({"--turbo", "--keys", "keys", "--report", "report.txt", "--drive", drive,
                       "--start", std::string(1, letter) + ":\\"},
                      dir);
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  return ReadFile(dir + "/report.txt");
}

struct DriveForm {
  const char* what;
  char letter;
  // Makes the source in dir with VIRUS.COM in its root; the --drive value.
  std::function<std::string(const std::string& dir)> make;
};

TEST(DriveForms, EachFormMountsAndItsSampleIsFound) {
  const DriveForm forms[] = {
      {"folder", 'C',
       [](const std::string& dir) {
         fs::create_directory(dir + "/c");
         WriteFile(dir + "/c/VIRUS.COM", Infected());
         return std::string("C:c");
       }},
      {"floppy image", 'A',
       [](const std::string& dir) {
         MakeFloppy(dir + "/disk.img", 1440, "FLOPPY").AddFile("VIRUS.COM", Infected());
         return std::string("A:disk.img");
       }},
      {"hard-disk image with a master boot record", 'C',
       [](const std::string& dir) {
         MakeHardDisk(dir + "/hd.img", 4).AddFile("VIRUS.COM", Infected());
         return std::string("C:hd.img");
       }},
  };
  REQUIRE_IMAGE_TOOLS();
  for (const DriveForm& form : forms) {
    SCOPED_TRACE(form.what);
    const std::string dir = FreshTestDir();
    const std::string report = ScanReport(dir, form.make(dir), form.letter);
    EXPECT_TRUE(report.starts_with(std::string(1, form.letter) + ":\\VIRUS.COM  ")) << report;
    EXPECT_NE(report.find("Number of virus found     1"), std::string::npos) << report;
  }
}

// Watches a file for being closed after writing and for changes.
class WriteWatch {
 public:
  explicit WriteWatch(const std::string& path)
      : fd_(inotify_init1(IN_NONBLOCK)),
        watch_(
            inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_CLOSE_NOWRITE)) {}
  ~WriteWatch() { close(fd_); }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

  bool ok() const { return fd_ >= 0 && watch_ >= 0; }
  // The event bits seen so far, or-ed together.
  std::uint32_t Seen() const {
    std::uint32_t seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        seen |= event->mask;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_;
  int watch_;
};

TEST(DriveForms, ReadOnlyImageIsOnlyEverOpenedForReading) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  const TestImage image = MakeFloppy(dir + "/disk.img", 1440, "PROTECTED");
  image.AddFile("VIRUS.COM", Infected());
  // Without write permission (which binds only users other than root) the
  // image still mounts with :ro.
  fs::permissions(image.path,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::vector<std::uint8_t> before = image.Bytes();
  WriteWatch watch(image.path);
  ASSERT_TRUE(watch.ok());
  const std::string report = ScanReport(dir, "A:disk.img:ro", 'A');
  EXPECT_TRUE(report.starts_with("A:\\VIRUS.COM  ")) << report;
  const std::uint32_t seen = watch.Seen();
  EXPECT_NE(seen & IN_CLOSE_NOWRITE, 0u) << "the image was read";
  EXPECT_EQ(seen & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << "the image was opened for writing";
  EXPECT_EQ(image.Bytes(), before);
}

struct Refusal {
  const char* what;
  std::vector<std::string> drives;  // --drive values
  std::string names;                // a part of the message
};

TEST(DriveForms, BrokenSourcesAreRefusedWithOneLineNamingThem) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = FreshTestDir();
  WriteFile(dir + "/zeros.img", std::string(1000, '\0'));
  // A partition table whose one partition is not FAT (type 83h).
  ASSERT_TRUE(MakeDiskWithoutFat(dir + "/linux.img", 4));
  MakeFloppy(dir + "/disk.img", 1440, "TWICE");
  fs::create_directory(dir + "/c");
  WriteFile(dir + "/keys", "\x1b");
  const Refusal refusals[] = {
      {"missing file", {"A:missing.img"}, "missing.img"},
      {"unknown format", {"A:zeros.img"}, "zeros.img: unknown disk image format"},
      // Such a disk attaches, but its letter cannot be read.
      {"hard disk without a FAT volume as the start drive", {"C:linux.img"}, "cannot enter C:\\"},
      {"two sources for one letter", {"A:disk.img", "a:c"}, "two sources for drive A:"},
      {"bad letter", {"1:c"}, "1:c"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    std::vector<std::string> args = {"--keys", "keys"};
    for (const std::string& drive : refusal.drives) args.insert(args.end(), {"--drive", drive});
    const ZubRun run = RunZub(args, dir);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(run.err.starts_with("zub: ")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(refusal.names), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace zub::test
