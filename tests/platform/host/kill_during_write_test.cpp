// Writes killed with SIGKILL at random moments, on a folder drive and on a
// FAT image: first the storage's own writes (a child rewrites, shortens,
// grows and deletes files through the DOS services), then whole CLEAN runs
// of zub over infected samples. After each kill every file is its original
// bytes, its new bytes or (where it was to be deleted) absent, the drive
// shows no temporary file, the image's working copy is gone once the image
// is mounted again, and the image passes fsck untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/fat/disk_image.h"
#include "platform/host/host_dos.h"
#include "support/image_builder.h"
#include "support/sample_builder.h"

namespace zub::host {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 9;
constexpr int kKills = 100;

std::string Name(int i) { return "F" + std::to_string(i) + ".COM"; }
std::string Bytes(std::size_t size, int seed) {
  std::string out(size, '\0');
  for (std::size_t k = 0; k < size; ++k) out[k] = static_cast<char>('a' + (k * 7 + seed) % 26);
  return out;
}
std::string Original(int i) { return Bytes(2500 + 300 * i, i); }
// Every third file is shortened, every third grown, every third deleted.
bool Deleted(int i) { return i % 3 == 2; }
std::string Cleaned(int i) { return Bytes(i % 3 == 0 ? 1200 : 5200, 100 + i); }

std::unique_ptr<HostDos> Mount(const DriveMount& mount) {
  return std::make_unique<HostDos>(std::vector<DriveMount>{mount}, 600 * 1024,
                                   [](int, const char*) { std::abort(); });
}

// What a cleaning run does to the files, through the DOS services.
void CleanAll(HostDos& dos) {
  for (int i = 0; i < kFiles; ++i) {
    const PString name(Name(i).c_str());
    if (Deleted(i)) {
      dos.Delete(name);
      continue;
    }
    DosReply h = dos.Open(name, 0x02);
    if (h.carry) continue;
    const std::string bytes = Cleaned(i);
    dos.Write(h.ax, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              static_cast<std::uint16_t>(bytes.size()));
    dos.Write(h.ax, nullptr, 0);  // the file ends here
    dos.Close(h.ax);
  }
}

std::string ReadThrough(HostDos& dos, const std::string& name, bool& present) {
  DosReply h = dos.Open(PString(name.c_str()), 0x00);
  present = !h.carry;
  if (!present) return std::string();
  std::string out;
  std::uint8_t buffer[4096];
  for (DosReply got; !(got = dos.Read(h.ax, buffer, sizeof buffer)).carry && got.ax > 0;) {
    out.append(reinterpret_cast<const char*>(buffer), got.ax);
  }
  dos.Close(h.ax);
  return out;
}

std::vector<std::string> Listed(HostDos& dos) {
  std::vector<std::string> names;
  SearchRecord record;
  for (DosReply r = dos.FindFirst("*.*", 0x16, record); !r.carry; r = dos.FindNext(record)) {
    names.push_back(record.name);
  }
  return names;
}

// After a kill and the next mount, the image is a whole volume and no
// working copy is left beside it.
void ExpectWholeImage(const test::TestImage& image) {
  EXPECT_FALSE(fs::exists(ImageStore::WorkingCopyOf(image.path)));
  std::string report;
  EXPECT_TRUE(image.FsckClean(&report)) << report;
}

struct Kind {
  const char* what;
  // Makes the drive with the original files; the mount.
  std::function<DriveMount(const std::string& dir)> make;
  // Puts the original files back.
  std::function<void()> reset;
  // The image, or null for a folder.
  const test::TestImage* image;
};

void KillAtRandomMoments(const Kind& kind, const DriveMount& mount) {
  // One run to the end tells how long the work takes.
  kind.reset();
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CleanAll(*Mount(mount));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(12);
  std::uniform_int_distribution<long> moment(0, whole.count());
  int cut_short = 0;
  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE("kill " + std::to_string(kill_number));
    kind.reset();
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CleanAll(*Mount(mount));
      _exit(0);
    }
    usleep(static_cast<useconds_t>(moment(random)));
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++cut_short;
    std::unique_ptr<HostDos> dos = Mount(mount);
    std::vector<std::string> expected_names;
    for (int i = 0; i < kFiles; ++i) {
      bool present = false;
      const std::string now = ReadThrough(*dos, Name(i), present);
      if (!present) {
        EXPECT_TRUE(Deleted(i)) << Name(i) << " vanished";
        continue;
      }
      expected_names.push_back(Name(i));
      EXPECT_TRUE(now == Original(i) || now == Cleaned(i)) << Name(i) << " is half written";
    }
    EXPECT_EQ(Listed(*dos), expected_names);  // no temporary file shows
    dos.reset();
    if (kind.image != nullptr) ExpectWholeImage(*kind.image);
  }
  EXPECT_GT(cut_short, 0);  // some kills came before the end
}

TEST(KillDuringWrite, EveryFileEndsWholeOnFoldersAndImages) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = test::ScratchDirectory();
  const fs::path folder = fs::path(dir) / "c";
  test::TestImage floppy;
  test::TestImage disk;
  std::vector<std::uint8_t> floppy_pristine;
  std::vector<std::uint8_t> disk_pristine;
  // The image with the original files, and its bytes.
  auto fill = [](test::TestImage& image, std::vector<std::uint8_t>& pristine, char letter) {
    for (int i = 0; i < kFiles; ++i) image.AddFile(Name(i), Original(i));
    pristine = image.Bytes();
    return DriveMount{letter, image.path, false};
  };
  const Kind kinds[] = {
      {"folder",
       [&](const std::string&) { return DriveMount{'C', folder.string(), false}; },
       [&] {
         fs::remove_all(folder);
         fs::create_directories(folder);
         for (int i = 0; i < kFiles; ++i) {
           const std::string bytes = Original(i);
           test::WriteHostFile((folder / Name(i)).string(), {bytes.begin(), bytes.end()});
         }
       },
       nullptr},
      {"floppy image",
       [&](const std::string& at) {
         floppy = test::MakeFloppy(at + "/a.img", 360, "KILLED");
         return fill(floppy, floppy_pristine, 'A');
       },
       [&] { test::WriteHostFile(floppy.path, floppy_pristine); },
       &floppy},
      {"hard-disk image",
       [&](const std::string& at) {
         disk = test::MakeHardDisk(at + "/c.img", 4);
         return fill(disk, disk_pristine, 'C');
       },
       [&] { test::WriteHostFile(disk.path, disk_pristine); },
       &disk},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    KillAtRandomMoments(kind, kind.make(dir));
  }
}

// A sample in the drive: its infected bytes, and what CLEAN leaves of it
// (nothing where its removal deletes it).
struct Planted {
  std::string name;
  test::Bytes infected;
  std::optional<test::Bytes> cleaned;
};

std::vector<Planted> PlantedSamples() {
  std::vector<Planted> planted;
  for (const test::SampleCase& c : test::SearchedCases()) {
    if (c.kind == test::SampleKind::kNe) continue;
    test::Sample sample = test::InfectedProgram(c.entry, c.kind);
    if (sample.removal == test::Removal::kDirectoryRepair) continue;
    Planted p{"E" + std::to_string(c.entry) + "." + test::KindName(c.kind), sample.bytes,
              std::nullopt};
    if (sample.removal == test::Removal::kRestores) p.cleaned = sample.cleaned;
    planted.push_back(std::move(p));
  }
  return planted;
}

// zub running CLEAN (the fifth menu item) on drive, its outputs thrown away.
pid_t StartCleanRun(const std::string& dir, const std::string& drive, char letter) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(dir.c_str()) != 0) _exit(90);
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  const std::string start = std::string(1, letter) + ":\\";
  execl(ZUB_BINARY, "zub", "--turbo", "--keys", "clean.keys", "--drive", drive.c_str(),
        "--start", start.c_str(), static_cast<char*>(nullptr));
  _exit(91);
}

TEST(KillDuringWrite, KilledCleanRunsLeaveEveryFileOriginalOrCleaned) {
  REQUIRE_IMAGE_TOOLS();
  const std::string dir = test::ScratchDirectory();
  const std::string down("\0P", 2);
  const std::string keys = down + down + down + down + "\r";
  test::WriteHostFile(dir + "/clean.keys", {keys.begin(), keys.end()});
  const std::vector<Planted> planted = PlantedSamples();
  const fs::path folder = fs::path(dir) / "c";
  test::TestImage floppy = test::MakeFloppy(dir + "/a.img", 1440, "CLEANED");
  test::TestImage disk = test::MakeHardDisk(dir + "/d.img", 4);
  for (test::TestImage* image : {&floppy, &disk}) {
    for (const Planted& p : planted) {
      image->AddFile(p.name, std::string(p.infected.begin(), p.infected.end()));
    }
  }
  const std::vector<std::uint8_t> floppy_pristine = floppy.Bytes();
  const std::vector<std::uint8_t> disk_pristine = disk.Bytes();
  struct Form {
    const char* what;
    char letter;
    std::string drive;
    std::function<void()> reset;
    const test::TestImage* image;  // null for the folder
  };
  const Form forms[] = {
      {"folder", 'C', "C:c",
       [&] {
         fs::remove_all(folder);
         fs::create_directories(folder);
         for (const Planted& p : planted) test::WriteHostFile((folder / p.name).string(), p.infected);
       },
       nullptr},
      {"floppy image", 'A', "A:a.img", [&] { test::WriteHostFile(floppy.path, floppy_pristine); },
       &floppy},
      {"hard-disk image", 'D', "D:d.img", [&] { test::WriteHostFile(disk.path, disk_pristine); },
       &disk},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    const DriveMount mount{form.letter, form.image ? form.image->path : folder.string(), false};
    // One run to the end: how long it takes, and that it cleans.
    form.reset();
    const auto start = std::chrono::steady_clock::now();
    pid_t child = StartCleanRun(dir, form.drive, form.letter);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    int cleaned_at_end = 0;
    {
      std::unique_ptr<HostDos> dos = Mount(mount);
      for (const Planted& p : planted) {
        bool present = false;
        const std::string now = ReadThrough(*dos, p.name, present);
        if (!present || (p.cleaned && now == std::string(p.cleaned->begin(), p.cleaned->end()))) {
          ++cleaned_at_end;
        }
      }
    }
    ASSERT_GT(cleaned_at_end, 0) << "CLEAN changed nothing";
    std::mt19937 random(21);
    std::uniform_int_distribution<long> moment(0, whole.count());
    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
      SCOPED_TRACE("kill " + std::to_string(kill_number));
      form.reset();
      child = StartCleanRun(dir, form.drive, form.letter);
      usleep(static_cast<useconds_t>(moment(random)));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::unique_ptr<HostDos> dos = Mount(mount);
      std::vector<std::string> names;
      for (const Planted& p : planted) {
        bool present = false;
        const std::string now = ReadThrough(*dos, p.name, present);
        if (!present) {
          EXPECT_FALSE(p.cleaned.has_value()) << p.name << " vanished";
          continue;
        }
        names.push_back(p.name);
        const bool original = now == std::string(p.infected.begin(), p.infected.end());
        const bool cleaned = p.cleaned && now == std::string(p.cleaned->begin(), p.cleaned->end());
        EXPECT_TRUE(original || cleaned) << p.name << " is half cleaned";
      }
      std::vector<std::string> listed = Listed(*dos);
      std::sort(listed.begin(), listed.end());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(listed, names);  // no temporary file shows
      dos.reset();
      if (form.image) ExpectWholeImage(*form.image);
    }
  }
}

}  // namespace
}  // namespace zub::host
