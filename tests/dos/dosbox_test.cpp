// The DOS program in DOSBox against the host build: the same folders and
// the same keys give the same final screen and exit code. The keys come
// from a file as standard input (ZUB < KEYS.BIN), which the program reads
// as the host reads its key script: a key only at a wait, exit code 3 once
// the file is used up. SCRDUMP.COM (screen_dump.asm) writes the text
// memory and the exit code when the program ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "platform/host/cp437.h"
#include "support/boot_sample_builder.h"
#include "support/image_builder.h"
#include "support/memory_builder.h"
#include "support/menu_keys.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

const std::string kUp = std::string("\0H", 2);
const std::string kRight = std::string("\0M", 2);

struct Outcome {
  int exit_code = -1;
  std::string screen;
};

// The drives both machines get: C: the folder under test, D: the tools
// (ZUB.EXE, SCRDUMP.COM, the keys and the screen), Z: DOSBox's own drive,
// and A:, which DOSBox lets a program select without a diskette (empty
// folders on the host).
struct Machine {
  fs::path dir;
  fs::path a() const { return dir / "a"; }
  fs::path c() const { return dir / "c"; }
  fs::path d() const { return dir / "d"; }
  fs::path z() const { return dir / "z"; }
};

// A machine's folders in dir (under the test's scratch directory).
Machine FreshMachine(const fs::path& dir) {
  Machine m{dir};
  fs::create_directories(m.c());
  fs::create_directories(m.d());
  fs::create_directories(m.z());
  fs::create_directories(m.a());
  return m;
}

struct DosOptions {
  int loadfix_kb = 0;        // taken before ZUB starts (DOSBox's LOADFIX), 0 for none
  bool owner_mark = false;   // OWNMARK.COM resident before ZUB starts
  bool pattern = false;      // PATTERN.COM (on D:) resident before ZUB starts
  bool disk_answer = false;  // DISKANS.COM resident before ZUB starts
  // DIRWRITE.COM resident before ZUB starts, or a copy of it whose entry
  // hides cluster 1 (DIRWR1.COM) or 2 (DIRWR2.COM, which writes only for
  // the first two attribute changes).
  const char* directory_write = nullptr;
  bool disk_registers = false;  // DISKREGS.COM resident before ZUB starts
  bool from_floppy = false;  // ZUB.EXE run from the built diskette, mounted as A:
  // BLKSIZE.COM run as D:\ZUB.COM instead of ZUB.EXE: the block ZUB.EXE
  // would get, in D:\BLOCK.BIN.
  bool block_size = false;
  // A hard-disk image of the machine's folder as BIOS disk 80h, 16 heads
  // of 63 sectors (DOSBox's IMGMOUNT 2), without a drive letter.
  const char* hard_disk = nullptr;
};

constexpr std::uint32_t kDosBoxDiskCylinders = 8;

// PATTERN.COM: a program that stays resident with memory signature entry's
// five bytes where the table search looks in every segment (the file
// offset of the pattern as the entry's offset modulo 16) and nothing else
// of note: "mov dx, paragraphs; mov ax, 3100h; int 21h".
Bytes ResidentPattern(int entry) {
  const MemorySignatureSample& sample = MemorySample(entry);
  Bytes program = {0xBA, 0, 0, 0xB8, 0x00, 0x31, 0xCD, 0x21};
  while ((0x100 + program.size()) % 16 != sample.offset % 16) program.push_back(0);
  program.insert(program.end(), sample.pattern.begin(), sample.pattern.end());
  PutWord(program, 1, static_cast<std::uint16_t>((0x100 + program.size() + 15) / 16));
  return program;
}

Outcome RunInDosBox(const Machine& m, const std::string& keys, DosOptions options = {}) {
#ifdef ZUB_DOS_DIR
  const fs::path tools(ZUB_DOS_DIR);
#else
  const fs::path tools;
#endif
  fs::copy_file(tools / "ZUB.EXE", m.d() / "ZUB.EXE", fs::copy_options::overwrite_existing);
  for (const char* tool : {"SCRDUMP.COM", "BLKSIZE.COM", "OWNMARK.COM", "DISKANS.COM",
                           "DIRWRITE.COM", "DIRWR1.COM", "DIRWR2.COM", "DISKREGS.COM"}) {
    fs::copy_file(tools / tool, m.d() / tool, fs::copy_options::overwrite_existing);
  }
  WriteFile((m.d() / "KEYS.BIN").string(), keys);
  std::string image_mounts;
  if (options.from_floppy) {
    fs::copy_file(tools / "zub-floppy.img", m.dir / "zub-floppy.img",
                  fs::copy_options::overwrite_existing);
    image_mounts = "imgmount a \"" + (m.dir / "zub-floppy.img").string() + "\" -t floppy\n";
  }
  if (options.hard_disk != nullptr) {
    image_mounts += "imgmount 2 \"" + (m.dir / options.hard_disk).string() + "\" -size 512,63,16," +
                    std::to_string(kDosBoxDiskCylinders) + " -t hdd -fs none\n";
  }
  if (options.block_size) {
    fs::copy_file(tools / "BLKSIZE.COM", m.d() / "ZUB.COM", fs::copy_options::overwrite_existing);
  }
  std::string run = std::string(options.from_floppy ? "A:" : "D:") +
                    (options.block_size ? "\\ZUB.COM" : "\\ZUB.EXE") + " < D:\\KEYS.BIN";
  if (options.loadfix_kb > 0) run = "LOADFIX -" + std::to_string(options.loadfix_kb) + " " + run;
  const std::string config = "[dosbox]\nmemsize=16\n[cpu]\ncore=normal\ncycles=max\n"
                             "[mixer]\nnosound=true\n[autoexec]\n@echo off\n"
                             "mount c \"" + m.c().string() + "\"\n"
                             "mount d \"" + m.d().string() + "\"\n" + image_mounts +
                             "c:\n" + (options.owner_mark ? "D:\\OWNMARK.COM\n" : "") +
                             (options.pattern ? "D:\\PATTERN.COM\n" : "") +
                             (options.disk_answer ? "D:\\DISKANS.COM\n" : "") +
                             (options.directory_write != nullptr
                                  ? "D:\\" + std::string(options.directory_write) + "\n"
                                  : "") +
                             (options.disk_registers ? "D:\\DISKREGS.COM\n" : "") +
                             "D:\\SCRDUMP.COM D:\\SCREEN.BIN\n" + run + "\nexit\n";
  WriteFile((m.dir / "dosbox.conf").string(), config);
  int status = 0;
  RunCommand("cd " + m.dir.string() +
                 " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=" + m.dir.string() +
                 " timeout 300 dosbox -conf dosbox.conf -noconsole -exit > dosbox.log 2>&1",
             status);
  const std::string dump = ReadFile((m.d() / "SCREEN.BIN").string());
  Outcome outcome;
  if (dump.size() != 4001) return outcome;
  outcome.screen = host::ScreenDump(reinterpret_cast<const std::uint8_t*>(dump.data()));
  outcome.exit_code = static_cast<std::uint8_t>(dump[4000]);
  return outcome;
}

Outcome RunOnHost(const Machine& m, const std::string& keys,
                  const std::vector<std::string>& more = {}) {
  WriteFile((m.dir / "host.keys").string(), keys);
  std::vector<std::string> args = {"--turbo", "--keys", "host.keys", "--screen", "host.txt",
                                   "--drive", "C:" + m.c().string(), "--drive",
                                   "D:" + m.d().string(), "--drive", "Z:" + m.z().string(), "--drive",
                                   "A:" + m.a().string()};
  args.insert(args.end(), more.begin(), more.end());
  Outcome outcome;
  outcome.exit_code = RunZub(args, m.dir.string()).exit_code;
  outcome.screen = ReadFile((m.dir / "host.txt").string());
  return outcome;
}

void PutSamples(const Machine& m) {
  fs::create_directories(m.c() / "GAMES" / "DEEP");
  fs::create_directories(m.c() / "TOOLS");
  WriteHostFile((m.c() / "CLEAN.COM").string(), CleanProgram(SampleKind::kCom));
  WriteHostFile((m.c() / "GAMES" / "GUMNAM.COM").string(),
                InfectedProgram(5, SampleKind::kCom).bytes);
  WriteHostFile((m.c() / "GAMES" / "DEEP" / "WHISPER.EXE").string(),
                InfectedProgram(21, SampleKind::kExe).bytes);
  WriteHostFile((m.c() / "TOOLS" / "PLAIN.EXE").string(), CleanProgram(SampleKind::kExe));
}

// The deepest tree DOS allows: 30 levels of one-letter directories under
// C:\ fill the 64 characters of a path, with an infected file at the bottom.
void PutDeepestTree(const Machine& m) {
  fs::path dir = m.c();
  for (int level = 0; level < 30; ++level) dir /= "A";
  fs::create_directories(dir);
  WriteHostFile((dir / "GUMNAM.COM").string(), InfectedProgram(5, SampleKind::kCom).bytes);
}

// A file whose removal puts the program's handler on the interrupt-13h
// vector around two attribute changes and takes it off again (neither
// DOSBox's DOS nor the host's folder drive writes that directory through
// the vector, so on both nothing is captured and the file stays).
void PutByway(const Machine& m) {
  WriteHostFile((m.c() / "BYWAY.COM").string(), InfectedProgram(26, SampleKind::kCom).bytes);
}

enum class Tree { kNone, kSamples, kDeepest, kByway };

struct Case {
  const char* name;
  std::string keys;
  Tree tree;
};

constexpr bool kDosBuildMissing =
#ifdef ZUB_DOS_DIR
    false;
#else
    true;
#endif
constexpr const char* kSkipReason =
    "configure with -DZUB_DOS_TESTS=ON to run the DOS program in DOSBox";

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DosBoxTest : public ::testing::TestWithParam<Case> {};

// Every file below root with its bytes, by relative path.
std::map<std::string, std::string> TreeContents(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
    }
  }
  return files;
}

void PutTree(const Machine& m, Tree tree) {
  if (tree == Tree::kSamples) PutSamples(m);
  if (tree == Tree::kDeepest) PutDeepestTree(m);
  if (tree == Tree::kByway) PutByway(m);
}

// Each build on a machine of its own with the same tree, so that what one
// run changes (a cleaning) the other does not see; afterwards the two
// trees on C: are the same, byte for byte.
TEST_P(DosBoxTest, EndsAsTheHostBuildDoes) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  const Case& c = GetParam();
  const fs::path scratch = FreshTestDir();
  Machine dos_machine = FreshMachine(scratch / "dos");
  Machine host_machine = FreshMachine(scratch / "host");
  PutTree(dos_machine, c.tree);
  PutTree(host_machine, c.tree);
  const Outcome dos = RunInDosBox(dos_machine, c.keys);
  // D: holds the DOS run's tools and output; the host gets the same files.
  fs::copy(dos_machine.d(), host_machine.d(), fs::copy_options::overwrite_existing);
  const Outcome host = RunOnHost(host_machine, c.keys);
  EXPECT_EQ(dos.exit_code, host.exit_code);
  EXPECT_EQ(dos.screen, host.screen) << "DOS:\n" << dos.screen << "host:\n" << host.screen;
  EXPECT_EQ(TreeContents(dos_machine.c()), TreeContents(host_machine.c()));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DosBoxTest,
    ::testing::Values(
        Case{"MainScreen", "", Tree::kNone},
        Case{"List", kDown + kDown + kDown + kDown + kDown + "\r", Tree::kNone},
        Case{"Exit", kUp + "\rx", Tree::kNone},
        Case{"ScanWithFinds", kDown + kDown + "\r", Tree::kSamples},
        Case{"CleanWithFinds", kDown + kDown + kDown + kDown + "\r", Tree::kSamples},
        // Keys after a walk: the walk's Esc poll must leave them to the
        // screens that wait for them.
        Case{"CleanThenExit", kDown + kDown + kDown + kDown + "\r\x1b" + kUp + "\rx",
             Tree::kSamples},
        Case{"AskAndCleanAnsweredThenExit",
             kDown + kDown + kDown + "\ryn\x1b" + kUp + "\rx", Tree::kSamples},
        Case{"CleanWithTheDiskHandlerOnTheVector", kDown + kDown + kDown + kDown + "\r", Tree::kByway},
        Case{"ScanOfTheDeepestTree", kDown + kDown + "\r", Tree::kDeepest},
        Case{"SelectPathOnANestedFolder", kDown + "\r" + kDown + kDown + "\r", Tree::kSamples},
        Case{"SelectPathOnTheDeepestTree", kDown + "\r", Tree::kDeepest},
        Case{"SelectDrive", "\r" + kRight + kRight + kRight + "\r", Tree::kNone}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(DosBoxMachineTest, TooLittleMemoryEndsWithRequireMoreMemory) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  const Outcome dos = RunInDosBox(m, "", DosOptions{.loadfix_kb = 540});
  const Outcome host = RunOnHost(m, "", {"--free-memory", "100000"});
  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(dos.screen.rfind("REQUIRE MORE MEMORY", 0), 0u) << dos.screen;
  EXPECT_EQ(dos.screen, host.screen);
}

// The free memory ZUB.EXE needs, as the build's budget report gives it.
std::uint32_t FreeMemoryNeeded() {
#ifdef ZUB_DOS_DIR
  const std::string budget = ReadFile(std::string(ZUB_DOS_DIR) + "/budget.txt");
#else
  const std::string budget;
#endif
  const std::string::size_type at = budget.find("free memory needed");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(budget.substr(at + 18)));
}

// ZUB.EXE starts in the largest free block that holds the figure of the
// budget report (and the README) and refuses one of a kilobyte less. The
// block it would get is read by a helper run under a name of the same
// length, with DOSBox's LOADFIX taking memory a kilobyte at a time.
TEST(DosBoxMachineTest, ZubStartsInTheFreeMemoryTheBudgetGives) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  const std::uint32_t needed = FreeMemoryNeeded();
  ASSERT_GT(needed, 132054u);
  Machine m = FreshMachine(FreshTestDir());
  const auto block = [&m](int kb) {
    RunInDosBox(m, "", DosOptions{.loadfix_kb = kb, .block_size = true});
    const std::string word = ReadFile((m.d() / "BLOCK.BIN").string());
    return word.size() == 2 ? 16u * static_cast<std::uint8_t>(word[0]) +
                                  4096u * static_cast<std::uint8_t>(word[1])
                            : 0u;
  };
  const std::uint32_t with_one_kb_taken = block(1);
  ASSERT_GT(with_one_kb_taken, needed);
  const int kb = 1 + static_cast<int>((with_one_kb_taken - needed) / 1024);
  ASSERT_GE(block(kb), needed);
  ASSERT_LT(block(kb + 1), needed);
  const Outcome enough = RunInDosBox(m, "", DosOptions{.loadfix_kb = kb});
  const Outcome too_little = RunInDosBox(m, "", DosOptions{.loadfix_kb = kb + 1});
  EXPECT_EQ(enough.exit_code, 3);
  EXPECT_EQ(enough.screen.rfind("ZUB 1.0", 0), 0u) << enough.screen;
  EXPECT_EQ(too_little.exit_code, 0);
  EXPECT_EQ(too_little.screen.rfind("REQUIRE MORE MEMORY", 0), 0u) << too_little.screen;
}

// The diskette for a real PC: ZUB.EXE runs from it as from a folder, and
// its README.TXT gives the free memory the budget counts.
TEST(DosBoxMachineTest, TheDisketteForARealPcRunsZub) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  const Outcome dos = RunInDosBox(m, "", DosOptions{.from_floppy = true});
  const Outcome host = RunOnHost(m, "");
  EXPECT_EQ(dos.exit_code, 3);
  EXPECT_EQ(dos.screen, host.screen) << "DOS:\n" << dos.screen << "host:\n" << host.screen;
  int status = 0;
  const std::string readme =
      RunCommand("mtype -i " + (m.dir / "zub-floppy.img").string() + " ::README.TXT", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(readme.find(std::to_string(FreeMemoryNeeded()) + " bytes"), std::string::npos)
      << readme;
}

// The walk of the memory control blocks on DOS: the list of lists, the
// chain and the bytes behind each block's owner, read as far memory.
TEST(DosBoxMachineTest, AMarkBehindABlockOwnerEndsTheProgramWithItsAdvice) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  const Outcome dos = RunInDosBox(m, "", DosOptions{.owner_mark = true});
  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(dos.screen.rfind("JUN12 virus active in memoey, boot woth uninfected disk and use ZUB", 0),
            0u)
      << dos.screen;
}

// The program's own handler on the interrupt-13h vector, entered from
// inside DOS (DIRWRITE.COM writes the directory sector as a real DOS
// does): the capture sees the write and reads its sector from the
// writer's memory, finds the file's entry without the start cluster the
// virus hides there, and the file is disarmed (its first 120 bytes end a
// program at once). Without a write through the vector (the CLEAN case
// above) the file stays as it was.
TEST(DosBoxMachineTest, TheDiskHandlerCapturesADirectoryWriteFromInsideDos) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  PutByway(m);
  const Outcome dos = RunInDosBox(m, kDown + kDown + kDown + kDown + "\rx",
                                  DosOptions{.directory_write = "DIRWRITE.COM"});
  EXPECT_EQ(dos.exit_code, 3);
  EXPECT_NE(dos.screen.find("Number of virus removed   0"), std::string::npos) << dos.screen;
  const Bytes file = ReadHostFile((m.c() / "BYWAY.COM").string());
  ASSERT_GE(file.size(), 120u);
  for (std::size_t k = 0; k < 120; k += 2) {
    EXPECT_EQ(file[k], 0xCD) << k;
    EXPECT_EQ(file[k + 1], 0x20) << k;
  }
}

// The restored start cluster (1 from the first helper, 2 from the second)
// is written only where the file allocation table, read through the
// absolute disk read, shows a chain that fits the file: DOSBox's folder
// drive has no table to read, so neither is written and the find is not
// counted. The file itself stays as it was either way.
TEST(DosBoxMachineTest, TheRestoredClusterIsCheckedAgainstTheDrivesTable) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  struct HelperCase {
    const char* helper;
    const char* shown;
  };
  for (const HelperCase& c : {HelperCase{"DIRWR1.COM", "Number of virus removed   0"},
                              HelperCase{"DIRWR2.COM", "Number of virus removed   0"}}) {
    SCOPED_TRACE(c.helper);
    Machine m = FreshMachine(FreshTestDir());
    PutByway(m);
    const Outcome dos = RunInDosBox(m, kDown + kDown + kDown + kDown + "\rx",
                                    DosOptions{.directory_write = c.helper});
    EXPECT_EQ(dos.exit_code, 3);
    EXPECT_NE(dos.screen.find(c.shown), std::string::npos) << dos.screen;
    EXPECT_EQ(ReadHostFile((m.c() / "BYWAY.COM").string()),
              InfectedProgram(26, SampleKind::kCom).bytes);
  }
}

// The registers of one interrupt-13h call as DISKREGS.BIN holds them.
enum Register { kAx, kBx, kCx, kDx, kSi, kDi, kBp, kDs, kEs, kFlags, kRegisters };
using CallRegisters = std::array<std::uint16_t, kRegisters>;

// The program's handler on the interrupt-13h vector between a caller
// inside DOS and the handler it was put over (DISKREGS.COM, resident
// before ZUB, is both): every call reaches that handler with each register
// and the carry as the caller set them, and what that handler answers, in
// any register and the carry, comes back to the caller. The extensions
// (41h, 48h with its table at DS:SI), which DOSBox's BIOS lacks, and a
// resident program's check are the helper's answers, the drive parameters
// (08h) of hard disk 80h DOSBox's BIOS's.
TEST(DosBoxMachineTest, TheDiskHandlerPassesEveryRegisterOnAndBack) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  PutByway(m);
  constexpr std::uint32_t kDiskSectors = kDosBoxDiskCylinders * 16 * 63;
  WriteHostFile((m.dir / "hd.img").string(), Bytes(std::size_t{kDiskSectors} * kSector, 0));
  RunInDosBox(m, kDown + kDown + kDown + kDown + "\rx",
              DosOptions{.disk_registers = true, .hard_disk = "hd.img"});
  struct ProbeCase {
    const char* name;
    CallRegisters (*answer)(CallRegisters);  // from the registers set
  };
  const ProbeCase probes[] = {
      {"41h extensions check",
       [](CallRegisters r) {
         r[kAx] = 0x2100;
         r[kBx] = 0xAA55;
         r[kCx] = 0x0001;
         r[kFlags] = 0;
         return r;
       }},
      {"48h extended drive parameters",
       [](CallRegisters r) {
         r[kAx] = 0;
         r[kFlags] = 0;
         return r;
       }},
      {"08h drive parameters from DOSBox's BIOS",
       [](CallRegisters r) {
         r[kAx] = 0;
         r[kBx] &= 0xFF00;
         r[kCx] = 0x073F;
         r[kDx] = 0x0F01;
         r[kFlags] = 0;
         return r;
       }},
      {"50FEh resident check answered in every register",
       [](CallRegisters r) {
         const CallRegisters in = r;
         r[kAx] = 0xFE50;
         for (Register k : {kBx, kCx, kDx, kBp}) r[k] = static_cast<std::uint16_t>(~in[k]);
         r[kSi] = in[kDi];
         r[kDi] = in[kSi];
         r[kDs] = in[kEs];
         r[kEs] = in[kDs];
         r[kFlags] = 1;
         return r;
       }},
  };
  constexpr std::size_t kRecordBytes = 2 * kRegisters;
  constexpr std::size_t kTableBytes = 26;
  const Bytes results = ReadHostFile((m.d() / "DISKREGS.BIN").string());
  ASSERT_EQ(results.size(), std::size(probes) * 3 * kRecordBytes + kTableBytes);
  // Of FLAGS only the carry.
  const auto record = [&results](std::size_t at) {
    CallRegisters r;
    for (std::size_t k = 0; k < kRegisters; ++k) r[k] = GetWord(results, at + 2 * k);
    r[kFlags] &= 1;
    return r;
  };
  for (std::size_t p = 0; p < std::size(probes); ++p) {
    SCOPED_TRACE(probes[p].name);
    const CallRegisters set = record(3 * p * kRecordBytes);
    EXPECT_EQ(record((3 * p + 1) * kRecordBytes), set) << "given to the handler";
    EXPECT_EQ(record((3 * p + 2) * kRecordBytes), probes[p].answer(set)) << "returned";
  }
  const Bytes table(results.end() - kTableBytes, results.end());
  const Bytes parameters = {0x1A, 0,    2, 0,                            // size, flags
                            8,    0,    0, 0, 16, 0, 0, 0, 63, 0, 0, 0,  // geometry
                            0x80, 0x1F, 0, 0, 0,  0, 0, 0,               // sectors
                            0,    2};                                    // bytes a sector
  EXPECT_EQ(table, parameters);
}

// A master boot record through DOSBox's BIOS disk service, which has no
// extensions (41h answers an error): monkey's saved record goes back whole,
// its partition table kept unmeasured, though its entry runs one sector
// past the disk's end.
TEST(DosBoxMachineTest, AMasterBootRecordIsRestoredThroughABiosWithoutExtensions) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  constexpr std::uint32_t kDiskSectors = kDosBoxDiskCylinders * 16 * 63;
  Bytes record(kSector, 0x90);
  std::fill(record.begin() + 446, record.end(), 0);
  record[446] = 0x80;
  record[446 + 4] = 0x06;
  PutWord(record, 446 + 8, 63);
  PutWord(record, 446 + 12, kDiskSectors - 63 + 1);
  record[510] = 0x55;
  record[511] = 0xAA;
  // monkey enciphers the table under the key it keeps in byte 447, and
  // the whole saved record (in sector 3).
  const std::uint8_t key = 0x2E;
  Bytes infected = record;
  PlaceBootPattern(infected, 10, true);
  infected[114] = 3;
  for (std::size_t i = 446; i < 510; ++i) infected[i] ^= key;
  infected[447] = key;
  Bytes disk(std::size_t{kDiskSectors} * kSector, 0);
  std::copy(infected.begin(), infected.end(), disk.begin());
  for (std::size_t i = 0; i < kSector; ++i) disk[2 * kSector + i] = record[i] ^ key;
  const std::string image = (m.dir / "hd.img").string();
  WriteHostFile(image, disk);
  // CLEAN, and a key for the monkey message.
  const Outcome dos = RunInDosBox(m, kDown + kDown + kDown + kDown + "\r ",
                                  DosOptions{.hard_disk = "hd.img"});
  // (Its twin, entry 9, is found too, in what DOSBox's stub of the
  // absolute disk read leaves in the buffer, and its rebuild goes nowhere.)
  EXPECT_EQ(dos.exit_code, 3);
  EXPECT_NE(dos.screen.find("H.d.monke"), std::string::npos) << dos.screen;
  const Bytes after = ReadHostFile(image);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + kSector), record);
}

// The BIOS disk service through the interrupt-13h vector, AX in and out.
TEST(DosBoxMachineTest, AnAnswerOfTheDiskServiceEndsTheProgramWithItsAdvice) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  const Outcome dos = RunInDosBox(m, "", DosOptions{.disk_answer = true});
  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(
      dos.screen.rfind("predator virus active in memoey bott woth uninfected disk and use ZUB", 0),
      0u)
      << dos.screen;
}

// The table search on DOS: every segment of conventional memory read as
// far memory, a pattern found in a resident program.
TEST(DosBoxMachineTest, APatternInResidentMemoryEndsTheProgramWithItsName) {
  if (kDosBuildMissing) GTEST_SKIP() << kSkipReason;
  Machine m = FreshMachine(FreshTestDir());
  constexpr int kEntry = 1;
  WriteHostFile((m.d() / "PATTERN.COM").string(), ResidentPattern(kEntry));
  const Outcome dos = RunInDosBox(m, "", DosOptions{.pattern = true});
  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(dos.screen.rfind(MemorySample(kEntry).name, 0), 0u) << dos.screen;
  EXPECT_NE(dos.screen.find("Virus signature found in memory."), std::string::npos) << dos.screen;
}

}  // namespace
}  // namespace zub::test
