// zub --batch from the outside: a collection of folders, raw and archival
// disk images and software archives with planted samples, scanned and
// cleaned; the text and JSON reports against the finds, the exit codes,
// cleaned copies beside untouched inputs, broken inputs, and the same
// report whatever the jobs and shards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/run_zub.h"
#include "scan/file_signatures.h"
#include "support/boot_sample_builder.h"
#include "support/image_builder.h"
#include "support/memory_builder.h"
#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Entry 1 on a COM program: its removal restores the clean program.
const Sample& Removable() {
  // Built once, on first use. Every later call returns the same object, so the planted bytes and
  // the expected cleaned bytes and position always belong to one sample.
  static const Sample sample = InfectedProgram(1, SampleKind::kCom);
  return sample;
}

// Copies Length() characters from the PString and drops the blanks at its end, because the reports
// are compared with the bare name. A name made of blanks alone would come out empty.
std::string VirusName(int entry) {
  const PString name = FileSignatureName(static_cast<std::int16_t>(entry));
  std::string text(name.Data(), name.Length());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A floppy image holding the sample as GAMES\A.COM.
TestImage InfectedFloppy(const std::string& path) {
  TestImage image = MakeFloppy(path, 1440, "");
  image.AddDirectory("GAMES");
  image.AddFile("GAMES/A.COM", AsText(Removable().bytes));
  // The clean neighbour shows that cleaning touches nothing else: the clean test reads it back and
  // expects the same bytes.
  image.AddFile("CLEAN.COM", AsText(CleanProgram(SampleKind::kCom)));
  return image;
}

// An LHA archive of stored (-lh0-) members with level-0 headers.
std::string LhaArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  // The CRC-16 that LHA stores for a member: start value 0, low bit first, polynomial 0xA001. The
  // single byte 0x01 gives 0xC0C1.
  auto crc16 = [](const std::string& data) {
    std::uint16_t crc = 0;
    for (unsigned char c : data) {
      crc ^= c;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  };
  // Writes the lowest bytes of value, low byte first, as LHA headers need them: le(0x21210000, 4)
  // gives 00 00 21 21.
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string archive;
  for (const auto& [name, data] : members) {
    const auto size = static_cast<std::uint32_t>(data.size());
    // The size appears twice because a stored member is as long packed as unpacked. The fixed
    // fields take 22 bytes, so the ten letters of KHOBAR.COM make a header of 32. The data's CRC
    // has to come last, after the name.
    std::string header = "-lh0-" + le(size, 4) + le(size, 4) + le(0x21210000, 4) + '\x20' +
                         '\0' + static_cast<char>(name.size()) + name + le(crc16(data), 2);
    // The checksum covers the header from the method name to the CRC, modulo 256. The size byte
    // and the checksum byte written in front of it count neither in the sum nor in the size. As
    // the size is a single byte, a name can have at most 233 characters.
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    archive += static_cast<char>(header.size());
    archive += static_cast<char>(sum & 0xFF);
    archive += header + data;
  }
  // A header size of zero marks the end of the archive.
  return archive + '\0';
}

// ASSERT_EQ leaves only this function. When a tool fails the test is marked as failed, with the
// command and its output, but the caller goes on with its next step.
void RunTool(const std::string& command) {
  int status = 0;
  const std::string out = RunCommand(command + " 2>&1", status);
  ASSERT_EQ(status, 0) << command << "\n" << out;
}

bool HaveBatchTools() {
  return HaveImageTools() && HaveTools({"bsdtar", "dsktrans", "fsck.fat"});
}

// coll/: a folder with a sample, a floppy image raw and in the three
// archival formats, archives of five kinds (one holding an image too), a
// truncated archive and two images that are none.
void MakeCollection(const std::string& dir) {
  const std::string coll = dir + "/coll";
  fs::create_directories(coll + "/progs");
  WriteFile(coll + "/progs/KHOBAR.COM", AsText(Removable().bytes));
  WriteFile(coll + "/progs/README.TXT", "nothing here\n");
  InfectedFloppy(coll + "/floppy.img");
  // The source for dsktrans lies outside coll, so that it is not scanned as one more input.
  InfectedFloppy(dir + "/raw.img");
  RunTool("dsktrans -itype raw -otype imd " + Quoted(dir + "/raw.img") + " " + Quoted(coll + "/floppy.imd"));
  RunTool("dsktrans -itype raw -otype tele " + Quoted(dir + "/raw.img") + " " + Quoted(coll + "/floppy.td0"));
  RunTool("dsktrans -itype raw -otype copyqm " + Quoted(dir + "/raw.img") + " " + Quoted(coll + "/floppy.cqm"));
  // The files to be packed are also kept outside coll. They are scanned only as members of the
  // archives.
  const std::string content = dir + "/content";
  fs::create_directories(content + "/tools");
  fs::create_directories(content + "/disks");
  WriteFile(content + "/tools/khobar long name.com", AsText(Removable().bytes));
  InfectedFloppy(content + "/disks/inner.img");
  for (const char* archive : {"soft.zip", "soft.7z", "soft.tar", "soft.tar.gz"}) {
    // With -a bsdtar picks format and compression from the file name. With -C the members are
    // named from content on, such as tools/khobar long name.com, which is the form ExpectedFinds
    // spells out.
    RunTool("bsdtar -a -cf " + Quoted(coll + "/" + archive) + " -C " + Quoted(content) + " tools disks");
  }
  WriteFile(coll + "/soft.lzh", LhaArchive({{"KHOBAR.COM", AsText(Removable().bytes)}}));
  const std::string zip = ReadFile(coll + "/soft.zip");
  // A zip keeps its central directory at the end, so the first half has lost it.
  WriteFile(coll + "/broken.zip", zip.substr(0, zip.size() / 2));
  // 4000 bytes is not even a whole number of 512-byte sectors.
  WriteFile(coll + "/junk.img", std::string(4000, 'x'));
  // Known by content alone: an image without an extension; a gzip stream
  // of no tar is no archive.
  fs::copy_file(coll + "/floppy.img", coll + "/DISKCOPY");
  // notes starts as a valid gzip stream, but it unpacks to zeros and not to a tar. The infected
  // floppy image appended to it must not be found either: notes appears neither among the expected
  // finds nor among the expected errors. With -n gzip stores no name or time, so the file is the
  // same in each run.
  RunTool("head -c 300000 /dev/zero | gzip -1 -n > " + Quoted(coll + "/zeros") +
          " && cat " + Quoted(coll + "/zeros") + " " + Quoted(coll + "/floppy.img") + " > " +
          Quoted(coll + "/notes"));
  // Only a building block for notes; left here it would be a further input in every test on the
  // collection.
  fs::remove(coll + "/zeros");
  // The text header of an IMD image with its closing 1Ah byte, and then nothing.
  WriteFile(coll + "/junk.imd", "IMD 1.18: no tracks follow\x1a");
}

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  // Each line has to be a complete JSON value. Anything else, an empty line included, makes parse
  // throw and so fails the test.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

// Each find as "where virus outcome": the host file, or the drive and the
// place on it.
std::multiset<std::string> Finds(const std::vector<Json>& records) {
  // A multiset, so that a sample reported twice does not pass for one reported once.
  std::multiset<std::string> finds;
  for (const Json& r : records) {
    if (r["type"] != "find") continue;
    // The place is built from the outside in. The image inside soft.zip gives the source, then
    // ::disks/inner.img from member, then ::A:\GAMES\A.COM from dos_path. A file in a folder is
    // named by its host path alone, which replaces all that was gathered before.
    std::string where = r["source"].get<std::string>();
    if (!r["member"].is_null()) where += "::" + r["member"].get<std::string>();
    if (!r["host_path"].is_null()) {
      where = r["host_path"].get<std::string>();
    } else if (!r["archive_member"].is_null()) {
      where += "::" + r["archive_member"].get<std::string>();
    } else {
      where += "::" + r["dos_path"].get<std::string>();
    }
    // A scan removes nothing, so its finds have a null outcome, written here as a dash.
    finds.insert(where + " " + (r["outcome"].is_null() ? "-" : r["outcome"].get<std::string>()));
  }
  return finds;
}

// The finds MakeCollection should lead to, in the form Finds builds. The outcome is given twice
// because cleaning treats samples inside archives differently from those in folders and images.
// Both lists change together with MakeCollection.
std::multiset<std::string> ExpectedFinds(const std::string& dir, const std::string& outcome,
                                         const std::string& archived) {
  const std::string coll = dir + "/coll";
  // The folder's file is expected under its canonical path, with links resolved; the images and
  // archives keep the path they were given by.
  std::multiset<std::string> finds = {
      fs::canonical(coll + "/progs/KHOBAR.COM").string() + " " + outcome,
      coll + "/floppy.img::A:\\GAMES\\A.COM " + outcome,
      coll + "/DISKCOPY::A:\\GAMES\\A.COM " + outcome,
      coll + "/floppy.imd::A:\\GAMES\\A.COM " + outcome,
      coll + "/floppy.td0::A:\\GAMES\\A.COM " + outcome,
      coll + "/floppy.cqm::A:\\GAMES\\A.COM " + outcome,
      coll + "/soft.lzh::KHOBAR.COM " + archived,
  };
  // Each of the four archives holds the sample twice, as a plain member and inside a floppy image.
  // With the seven finds above that makes 15.
  for (const char* archive : {"soft.zip", "soft.7z", "soft.tar", "soft.tar.gz"}) {
    finds.insert(coll + "/" + archive + "::tools/khobar long name.com " + archived);
    finds.insert(coll + "/" + archive + "::disks/inner.img::A:\\GAMES\\A.COM " + archived);
  }
  return finds;
}

// Pairs the source with its message, so that a right message on the wrong file is noticed as well.
std::set<std::string> ErrorSources(const std::vector<Json>& records) {
  std::set<std::string> sources;
  for (const Json& r : records) {
    if (r["type"] == "error") sources.insert(r["source"].get<std::string>() + " " + r["error"].get<std::string>());
  }
  return sources;
}

TEST(Batch, ScanFindsEverySampleOfACollectionAndNamesTheBrokenInputs) {
  if (!HaveBatchTools()) GTEST_SKIP() << "bsdtar, dsktrans, mtools or fsck.fat missing";
  const std::string dir = FreshTestDir();
  MakeCollection(dir);
  const ZubRun run = RunZub({"--batch", "scan", "--report-format", "jsonl", dir + "/coll"}, dir);
  // Three inputs are broken, yet the code is 4: finds take precedence over errors.
  EXPECT_EQ(run.exit_code, 4) << run.err;
  const std::vector<Json> records = JsonLines(run.out);
  EXPECT_EQ(Finds(records), ExpectedFinds(dir, "-", "-")) << run.out;
  EXPECT_EQ(ErrorSources(records),
            (std::set<std::string>{dir + "/coll/broken.zip not recognised",
                                   dir + "/coll/junk.img not recognised",
                                   dir + "/coll/junk.imd not recognised"}))
      << run.out;
  // Each record, errors and summaries included, has to carry the PATH from the command line; the
  // remaining checks apply to finds alone.
  for (const Json& r : records) {
    EXPECT_EQ(r["path"], dir + "/coll");
    if (r["type"] != "find") continue;
    EXPECT_EQ(r["virus"], VirusName(1)) << r;
    EXPECT_EQ(r["entry"], 1) << r;
    EXPECT_EQ(r["kind"], "file") << r;
    EXPECT_EQ(r["position"], Removable().position) << r;
  }
}

// The bytes of every file below a folder, by path.
std::map<std::string, std::string> Contents(const std::string& folder) {
  // Comparing two such maps shows changed bytes as well as files that were added, removed or
  // renamed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

TEST(Batch, CleanWritesCleanedCopiesAndLeavesTheInputsAsTheyWere) {
  if (!HaveBatchTools()) GTEST_SKIP() << "bsdtar, dsktrans, mtools or fsck.fat missing";
  const std::string dir = FreshTestDir();
  MakeCollection(dir);
  // Taken before the run, as the reference for the inputs being left unchanged.
  const std::map<std::string, std::string> before = Contents(dir + "/coll");
  const ZubRun run = RunZub({"--batch", "clean", "--output", "out", "--report-format", "jsonl",
                             "--report", "report.jsonl", "coll"},
                            dir);
  // The archives' finds stay where they are.
  EXPECT_EQ(run.exit_code, 5) << run.err;
  EXPECT_EQ(Contents(dir + "/coll"), before);
  const std::vector<Json> records = JsonLines(ReadFile(dir + "/report.jsonl"));
  std::multiset<std::string> expected;
  // A copy and not a reference, because the text is edited before it goes into expected.
  for (std::string find : ExpectedFinds(dir, "removed",
                                        "not removed: inside an archive, which is left unchanged")) {
    // The report names the inputs as given, the folder's files by their full path.
    const std::size_t at = find.find(dir + "/coll");
    // Only finds with a :: begin with the input's name as given. For those dir and the slash after
    // it are cut off: with dir /t/x, five characters go and coll/floppy.img::A:\GAMES\A.COM
    // remains. The find in progs has no :: and keeps its full path.
    if (at == 0 && find.find("::") != std::string::npos) find.erase(0, dir.size() + 1);
    expected.insert(find);
  }
  EXPECT_EQ(Finds(records), expected) << ReadFile(dir + "/report.jsonl");
  EXPECT_EQ(ReadHostFile(dir + "/out/coll/progs/KHOBAR.COM"), Removable().cleaned);
  // Checks a raw image in three ways: the file system is still consistent, the sample is back to
  // its clean bytes, and the file beside it is unchanged.
  auto expect_cleaned_floppy = [&](const std::string& raw) {
    TestImage image{raw};
    std::string fsck;
    EXPECT_TRUE(image.FsckClean(&fsck)) << raw << "\n" << fsck;
    EXPECT_EQ(image.FileContents("GAMES/A.COM"), AsText(Removable().cleaned)) << raw;
    EXPECT_EQ(image.FileContents("CLEAN.COM"), AsText(CleanProgram(SampleKind::kCom))) << raw;
  };
  expect_cleaned_floppy(dir + "/out/coll/floppy.img");
  // The archival formats are cleaned in their own format.
  for (const auto& [file, type] : std::vector<std::pair<std::string, std::string>>{
           {"floppy.imd", "imd"}, {"floppy.td0", "tele"}, {"floppy.cqm", "copyqm"}}) {
    // The checks work on raw images, so each cleaned copy is converted back first. That the
    // conversion succeeds also shows the copy is still in its own format.
    const std::string raw = dir + "/" + file + ".raw";
    RunTool("dsktrans -itype " + type + " -otype raw " + Quoted(dir + "/out/coll/" + file) + " " +
        Quoted(raw));
    expect_cleaned_floppy(raw);
  }
  // An archive's copy is the archive as it was.
  EXPECT_EQ(ReadFile(dir + "/out/coll/soft.zip"), ReadFile(dir + "/coll/soft.zip"));
  for (const Json& r : records) {
    if (r["type"] == "summary" && r["source"] == "coll/floppy.imd") {
      EXPECT_EQ(r["output"], "out/coll/floppy.imd");
    }
  }
}

// One run of zub: args follow --batch, code is the exit code expected, and what names the case
// when it fails.
struct ExitCase {
  const char* what;
  std::vector<std::string> args;
  int code;
};

// The cases share one set of folders and run in the order of the table. The in-place cleaning
// changes removable for good, so the cases that expect a find in it, directly or through linked,
// have to stand before it.
TEST(Batch, ExitCodesTellWhatWasFoundAndRemoved) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/clean");
  fs::create_directories(dir + "/removable");
  fs::create_directories(dir + "/stays");
  WriteFile(dir + "/clean/CLEAN.COM", AsText(CleanProgram(SampleKind::kCom)));
  WriteFile(dir + "/removable/KHOBAR.COM", AsText(Removable().bytes));
  // Entry 8 lives outside the file: nothing in it to change.
  WriteFile(dir + "/stays/DIRII.COM", AsText(InfectedProgram(8, SampleKind::kCom).bytes));
  WriteFile(dir + "/plain.txt", "not an image\n");
  // The target is relative to the folder holding the link, so it leads to dir/removable.
  fs::create_directory_symlink("removable", dir + "/linked");
  const ExitCase cases[] = {
      {"found through a PATH that is a link", {"scan", "linked"}, 4},
      {"nothing found", {"scan", "clean"}, 0},
      {"found", {"scan", "clean", "removable"}, 4},
      {"all removed", {"clean", "--in-place", "removable"}, 0},
      {"not all removed", {"clean", "--output", "out", "stays", "removable"}, 5},
      {"a PATH missing", {"scan", "clean", "missing"}, 1},
      {"a PATH of no known kind", {"scan", "plain.txt"}, 1},
      {"found beside a missing PATH", {"scan", "missing", "stays"}, 4},
      {"clean without a place for the copies", {"clean", "removable"}, 2},
      {"a shard past the count", {"scan", "--shard", "5/4", "clean"}, 2},
      {"no PATH", {"scan"}, 2},
  };
  for (const ExitCase& c : cases) {
    std::vector<std::string> args = {"--batch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ZubRun run = RunZub(args, dir);
    EXPECT_EQ(run.exit_code, c.code) << c.what << "\n" << run.out << run.err;
  }
  // The in-place cleaning changed the file itself.
  EXPECT_EQ(ReadHostFile(dir + "/removable/KHOBAR.COM"), Removable().cleaned);
  // PATHs from standard input.
  int status = 0;
  // The shell's status is that of the last command in the pipe, which is zub. The cd is needed
  // because the piped PATHs are relative.
  const std::string piped = RunCommand("cd " + Quoted(dir) + " && printf 'clean\\nstays\\n' | " +
                                           Quoted(ZUB_BINARY) + " --batch scan --from -",
                                       status);
  EXPECT_EQ(status, 4) << piped;
  // The fields of the text report are separated by tabs, the PATH first and the kind of record
  // second.
  EXPECT_NE(piped.find("stays\tfound\t"), std::string::npos) << piped;
}

TEST(Batch, TextReportNamesFullPathsAndErrorsBesideTheRest) {
  if (!HaveImageTools()) GTEST_SKIP() << "mtools missing";
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/games/deep");
  WriteFile(dir + "/games/deep/a long program name.com", AsText(Removable().bytes));
  InfectedFloppy(dir + "/disk.img");
  const ZubRun run = RunZub({"--batch", "scan", "missing.img", "games", "disk.img"}, dir);
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_EQ(run.err, "");  // no progress line when standard error is no terminal
  const std::string name = VirusName(1);
  const std::string host = fs::canonical(dir + "/games/deep/a long program name.com").string();
  // The whole report is compared, so the order counts too: the records follow the PATHs as given,
  // and the error stands in the place of its PATH, ahead of the others. A file in a folder is
  // shown by its full path, one in an image by the image and its DOS path.
  EXPECT_EQ(run.out,
            "missing.img\terror\tunreadable: cannot read missing.img: No such file or directory"
            "\tmissing.img\n"
            "games\tfound\t" + name + "\t" + host + "\n"
            "games\tsummary\tgames\tscan: found 1, removed 0, not scanned 0\n"
            "disk.img\tfound\t" + name + "\tdisk.img::A:\\GAMES\\A.COM\n"
            "disk.img\tsummary\tdisk.img\tscan: found 1, removed 0, not scanned 0\n");
}

TEST(Batch, ProgressLineOnATerminalIsClearedAtTheEnd) {
  if (!HaveTools({"script"})) GTEST_SKIP() << "script missing";
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  WriteFile(dir + "/b/KHOBAR.COM", AsText(Removable().bytes));
  // script gives zub a terminal; the report goes elsewhere.
  int status = 0;
  // With -e script passes on the exit code of zub, and with -q it adds no messages of its own. The
  // report is redirected inside the command, so only the progress line reaches the terminal.
  const std::string terminal = RunCommand(
      "cd " + Quoted(dir) + " && script -q -e -c " +
          Quoted(std::string(ZUB_BINARY) + " --batch scan --jobs 1 a b > report.txt") + " /dev/null",
      status);
  EXPECT_EQ(status, 4) << terminal;
  // The carriage return lets each update overwrite the one before. Both folders count as a drive,
  // though only b holds a sample.
  EXPECT_NE(terminal.find("\rzub: 2/2 PATHs, 2 drives, 1 finds"), std::string::npos) << terminal;
  // Back to the start of the line and erase to its end, so no progress text is left behind.
  EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;
  EXPECT_NE(ReadFile(dir + "/report.txt").find("b\tfound"), std::string::npos);
}

// Members that climb out, absolute names and links are left out of the
// drive; nothing is written outside its temporary folder, which goes at
// the end, as do the folders a killed run left.
TEST(Batch, HostileArchiveMembersStayInsideAndLeaveNothingBehind) {
  if (!HaveTools({"python3"})) GTEST_SKIP() << "python3 missing";
  const std::string dir = FreshTestDir();
  // A temporary folder of the test's own, so that it can be checked for being empty at the end.
  fs::create_directories(dir + "/tmp");
  WriteFile(dir + "/sample.com", AsText(Removable().bytes));
  // tarfile writes the names as they are set here. Each of the four files has the sample's bytes,
  // so one taken in by mistake would show up as an additional find. The hard link points at a
  // member that is itself to be left out.
  RunTool("cd " + Quoted(dir) + " && python3 -c " + Quoted(R"(
import tarfile
with tarfile.open("hostile.tar", "w") as tar:
    for name in ["../escaped.com", "/absolute.com", "a/../../climbed.com", "inside/ok.com"]:
        member = tar.gettarinfo("sample.com")
        member.name = name
        with open("sample.com", "rb") as data:
            tar.addfile(member, data)
    link = tarfile.TarInfo("inside/out")
    link.type = tarfile.SYMTYPE
    link.linkname = "/etc"
    tar.addfile(link)
    hard = tarfile.TarInfo("inside/hard.com")
    hard.type = tarfile.LNKTYPE
    hard.linkname = "../escaped.com"
    tar.addfile(hard)
)"));
  // What a killed run left (its process is gone) goes at the next start;
  // another's (this process is alive) stays.
  const std::string left = dir + "/tmp/zub-temporary-999999999-AbCdEf";
  // The number in the folder's name is a process id. The test's own belongs to a running process,
  // while 999999999 is above the highest id Linux hands out.
  const std::string alive = dir + "/tmp/zub-temporary-" + std::to_string(getpid()) + "-AbCdEf";
  // A folder inside makes sure that the whole tree is removed and not just an empty folder.
  fs::create_directories(left + "/inside");
  fs::create_directories(alive);
  // The variable is passed on to zub and taken back right after the run, so that later tests in
  // this process do not use a folder meant for this one.
  setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
  const ZubRun run = RunZub({"--batch", "scan", "--report-format", "jsonl", "hostile.tar"}, dir);
  unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(left));
  ASSERT_TRUE(fs::exists(alive));
  // This folder was meant to survive the run. It has to go now, or the check for an empty tmp
  // below would fail.
  fs::remove(alive);
  EXPECT_EQ(run.exit_code, 4) << run.err;
  const std::vector<Json> records = JsonLines(run.out);
  std::set<std::string> members;
  for (const Json& r : records) {
    // The name inside the archive is enough to tell which members reached the drive, as all carry
    // the same sample.
    if (r["type"] == "find") members.insert(r["archive_member"].get<std::string>());
  }
  EXPECT_EQ(members, (std::set<std::string>{"inside/ok.com"})) << run.out;
  // The places where the climbing names would land, counted from the test folder and from the
  // temporary folder.
  for (const char* outside : {"escaped.com", "climbed.com", "../escaped.com", "tmp/escaped.com"}) {
    EXPECT_FALSE(fs::exists(dir + "/" + outside)) << outside;
  }
  EXPECT_FALSE(fs::exists("/absolute.com"));
  EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

// The boot area of each drive is scanned before its files: a floppy's boot
// sector, and the master boot record of a hard-disk image, even one whose
// volume a boot virus has hidden.
TEST(Batch, BootAreaFindsOfImagesAreReportedAndCleanedInTheCopies) {
  if (!HaveImageTools()) GTEST_SKIP() << "mtools missing";
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/disks");
  const TestImage floppy = MakeFloppy(dir + "/disks/floppy.img", 720, "");
  Bytes boot = ImageSector(floppy.path, 0);
  PlaceBootPattern(boot, 4, false);
  PutImageSector(floppy.path, 0, boot);
  const TestImage disk = MakeHardDisk(dir + "/disks/hd.img", 4);
  // Kept for two uses: it is planted where the virus would have saved it, and the cleaned copy's
  // first sector has to equal it.
  const Bytes clean_record = ImageSector(disk.path, 0);
  Bytes record = clean_record;
  PlaceBootPattern(record, 3, true);  // march6th keeps the clean record in sector 7
  PutImageSector(disk.path, 0, record);
  PutImageSector(disk.path, TrackSector(7), clean_record);
  // HD.exebug clears the partition table (the volume, from sector 2048,
  // cannot be reached) and keeps the clean record in sector 9.
  const TestImage hidden = MakeHardDisk(dir + "/disks/hidden.img", 4, 2048);
  const Bytes hidden_clean = ImageSector(hidden.path, 0);
  Bytes hiding = hidden_clean;
  // Bytes 446 to 509 are the four partition entries of 16 bytes each. The signature in the last
  // two bytes of the sector stays.
  std::fill(hiding.begin() + 446, hiding.begin() + 510, 0);
  PlaceBootPattern(hiding, 18, true);
  // This 9 and the sector the clean record is written to below belong together; changing one means
  // changing the other.
  hiding[417] = 9;
  PutImageSector(hidden.path, 0, hiding);
  PutImageSector(hidden.path, TrackSector(9), hidden_clean);
  // Taken after the planting, so it describes the infected images that both runs must leave alone.
  const std::map<std::string, std::string> before = Contents(dir + "/disks");
  // Both runs work on the same images. That is possible because the cleaning writes to out and
  // leaves its inputs infected.
  for (const bool cleaning : {false, true}) {
    SCOPED_TRACE(cleaning ? "clean" : "scan");
    std::vector<std::string> args = {"--batch", cleaning ? "clean" : "scan", "--report-format",
                                     "jsonl", "disks"};
    // Position 2 is just behind the command, which gives --batch clean --output out
    // --report-format jsonl disks.
    if (cleaning) args.insert(args.begin() + 2, {"--output", "out"});
    const ZubRun run = RunZub(args, dir);
    EXPECT_EQ(run.exit_code, cleaning ? 0 : 4) << run.err << run.out;
    std::map<std::string, std::pair<int, std::string>> finds;  // source -> entry, outcome
    for (const Json& r : JsonLines(run.out)) {
      if (r["type"] != "find") continue;
      EXPECT_EQ(r["kind"], "boot area") << r;
      EXPECT_EQ(r["dos_path"], "BOOT SECTOR") << r;
      // A boot sector is not a file, so there is no position within one to report.
      EXPECT_TRUE(r["position"].is_null()) << r;
      finds[r["source"].get<std::string>()] = {
          r["entry"].get<int>(), r["outcome"].is_null() ? "-" : r["outcome"].get<std::string>()};
    }
    const std::string outcome = cleaning ? "removed" : "-";
    EXPECT_EQ(finds, (std::map<std::string, std::pair<int, std::string>>{
                         {"disks/floppy.img", {4, outcome}},
                         {"disks/hd.img", {3, outcome}},
                         {"disks/hidden.img", {18, outcome}}}))
        << run.out;
  }
  EXPECT_EQ(Contents(dir + "/disks"), before);
  EXPECT_EQ(ImageSector(dir + "/out/disks/hd.img", 0), clean_record);
  EXPECT_EQ(ImageSector(dir + "/out/disks/hidden.img", 0), hidden_clean);
  // No clean copy of the floppy's boot sector was planted, so there is nothing to compare with
  // byte for byte. The test asks that the sector has changed and, below, that the file system is
  // still sound.
  EXPECT_NE(ImageSector(dir + "/out/disks/floppy.img", 0), boot);
  EXPECT_TRUE((TestImage{dir + "/out/disks/floppy.img"}).FsckClean());
  // The volume on a hard disk begins behind the partition table, so the check needs its offset;
  // the floppy's begins at 0.
  EXPECT_TRUE((TestImage{dir + "/out/disks/hd.img", disk.offset}).FsckClean());
}

// A virus in the memory image ends each machine before its scan, as it ends
// the program; the find is each PATH's, in memory.
TEST(Batch, AVirusInMemoryIsEachPathsFind) {
  const std::string dir = FreshTestDir();
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  Bytes memory = CleanMemory();
  // These entries are numbered apart from the boot patterns: 18 is natas here, while boot pattern
  // 18 above is HD.exebug.
  PlantSignature(memory, 18, 0x2345);
  WriteFile(dir + "/memory.bin", AsText(memory));
  const ZubRun run =
      RunZub({"--batch", "scan", "--memory", "memory.bin", "--report-format", "jsonl", "a", "b"}, dir);
  EXPECT_EQ(run.exit_code, 4) << run.err;
  // A vector keeps the order and the number of finds. Both folders are empty, so each find can
  // come only from the memory image.
  std::vector<std::string> finds;
  for (const Json& r : JsonLines(run.out)) {
    if (r["type"] == "find") finds.push_back(r["path"].get<std::string>() + " " +
                                             r["kind"].get<std::string>() + " " +
                                             r["virus"].get<std::string>());
  }
  EXPECT_EQ(finds, (std::vector<std::string>{"a memory natas", "b memory natas"})) << run.out;
  // A memory image that cannot be read ends the run with 2, like a wrong command line, and not
  // with 1 like a missing PATH.
  EXPECT_EQ(RunZub({"--batch", "scan", "--memory", "absent.bin", "a"}, dir).exit_code, 2);
}

// Stable by PATH: the records of one PATH keep their order.
std::vector<std::string> SortedByPath(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    // The key is the text before the first tab, which is the PATH. The rest of the line must not
    // count, or the records of one PATH would be reordered.
    return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
  });
  return lines;
}

TEST(Batch, SameReportWhateverTheJobsAndShards) {
  if (!HaveBatchTools()) GTEST_SKIP() << "bsdtar, dsktrans, mtools or fsck.fat missing";
  const std::string dir = FreshTestDir();
  MakeCollection(dir);
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(dir + "/coll")) {
    paths.push_back("coll/" + entry.path().filename().string());
  }
  // A directory is listed in no particular order; sorting gives the same list, and so the same
  // shards, each time.
  std::sort(paths.begin(), paths.end());
  std::string list;
  for (const std::string& path : paths) list += path + "\n";
  WriteFile(dir + "/list.txt", list);
  const ZubRun one_job = RunZub({"--batch", "scan", "--jobs", "1", "--from", "list.txt"}, dir);
  const ZubRun eight_jobs = RunZub({"--batch", "scan", "--jobs", "8", "--from", "list.txt"}, dir);
  EXPECT_EQ(one_job.exit_code, 4) << one_job.err;
  // Compared without sorting: with eight jobs the records must still come out in the order of the
  // PATHs, whichever finishes first.
  EXPECT_EQ(eight_jobs.out, one_job.out);
  std::string shards;
  // Shards count from 1 to 4. The collection has 15 entries, and none of the four shards may come
  // out empty.
  for (int k = 1; k <= 4; ++k) {
    const ZubRun shard = RunZub(
        {"--batch", "scan", "--shard", std::to_string(k) + "/4", "--from", "list.txt"}, dir);
    EXPECT_FALSE(shard.out.empty()) << k;
    shards += shard.out;
  }
  // The shards are joined one after the other, so their PATHs stand in another order than in the
  // single run. Sorting evens that out but keeps repeated lines, so a PATH handled twice or by no
  // shard still makes a difference.
  EXPECT_EQ(SortedByPath(shards), SortedByPath(one_job.out));
}

}  // namespace
}  // namespace zub::test
