/*
 * Builds disk images by running command-line tools through the shell, and reads them back for
 * checks. The TestImage methods that change or list files go through Mtools, which adds the image
 * argument and hands the command to RunCommand; paths pass through Quoted on the way. ClusterCount
 * and FsckClean work on the raw bytes instead, starting at the volume's offset. The image file on
 * the host is the shared state, so a change made by one method is seen by the next one that opens
 * it.
 */
#include "support/image_builder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/host/temporary_file.h"

namespace zub::test {

namespace fs = std::filesystem;

bool HaveTools(const std::vector<std::string>& programs) {
  for (const std::string& program : programs) {
    int status = 0;
    // The two test commands name full paths because system tools often sit in directories an
    // ordinary user's PATH leaves out. The name goes into the command unquoted, so it must be a
    // plain word.
    RunCommand("command -v " + program + " || test -x /usr/sbin/" + program + " || test -x /sbin/" +
                   program,
               status);
    if (status != 0) return false;
  }
  return true;
}

bool HaveImageTools() {
  return HaveTools(
      {"mkfs.fat", "fsck.fat", "mformat", "mcopy", "mmd", "mdir", "mtype", "mattrib", "sfdisk"});
}

std::string RunCommand(const std::string& command, int& status) {
  std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command;
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) {
    // No shell was started, so there is no exit status; -1 cannot be mistaken for one, as those
    // run from 0 to 255.
    status = -1;
    return std::string();
  }
  std::string out;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  // The output is read to its end before pclose, which waits for the shell; closing earlier could
  // kill a command that is still writing. A shell ended by a signal has no exit status and gives
  // -1 too.
  int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
      // quote added and the word opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Must be called while a test runs, since the name comes from the current test. A second call in
// the same test empties the directory the first one returned. Slashes, which gtest puts into the
// names of parameterized tests, become underscores so that the name stays one path part.
std::string ScratchDirectory() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  fs::path dir = fs::path(ZUB_TEST_TMP) / "images" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string TestImage::MtoolsImage() const {
  // A partition from sector 63 starts at byte 63 * 512 = 32256, which gives path@@32256.
  return offset == 0 ? path : path + "@@" + std::to_string(offset);
}

// The arguments reach the shell as they are, so callers quote each path themselves. Error output
// is dropped; a failure shows in status.
std::string TestImage::Mtools(const std::string& tool, const std::string& arguments,
                              int& status) const {
  return RunCommand(tool + " -i " + Quoted(MtoolsImage()) + " " + arguments + " 2>/dev/null",
                    status);
}

void TestImage::AddFile(const std::string& dos_path, const std::string& contents) const {
  std::string source = path + ".add";
  WriteHostFile(source, std::vector<std::uint8_t>(contents.begin(), contents.end()));
  int status = 0;
  Mtools("mcopy", "-o " + Quoted(source) + " " + Quoted("::" + dos_path), status);
  // Removed before the check, because a failing ASSERT_EQ returns from the function and would
  // leave the file behind.
  fs::remove(source);
  ASSERT_EQ(status, 0) << "mcopy " << dos_path;
}

void TestImage::AddDirectory(const std::string& dos_path) const {
  int status = 0;
  Mtools("mmd", Quoted("::" + dos_path), status);
  ASSERT_EQ(status, 0) << "mmd " << dos_path;
}

void TestImage::SetAttributes(const std::string& dos_path, std::uint8_t attributes) const {
  const struct {
    std::uint8_t bit;
    const char* letter;
  } kFlags[] = {{0x01, "r"}, {0x02, "h"}, {0x04, "s"}, {0x20, "a"}};
  std::string flags;
  for (const auto& flag : kFlags) {
    // Each of the four bits gets a plus or a minus, so bits set earlier are cleared as well: 0x21
    // gives "+r -h -s +a ".
    flags += ((attributes & flag.bit) != 0 ? "+" : "-") + std::string(flag.letter) + " ";
  }
  int status = 0;
  Mtools("mattrib", flags + Quoted("::" + dos_path), status);
  ASSERT_EQ(status, 0) << "mattrib " << dos_path;
}

std::string TestImage::FileContents(const std::string& dos_path) const {
  int status = 0;
  std::string out = Mtools("mtype", Quoted("::" + dos_path), status);
  // An empty file and a failed mtype both give an empty string; use Names to tell them apart.
  return status == 0 ? out : std::string();
}

std::string TestImage::Attributes(const std::string& dos_path) const {
  int status = 0;
  std::string out = Mtools("mattrib", Quoted("::" + dos_path), status);
  // "  A  R      ::/NAME.EXT": the letters before the path.
  std::string letters;
  for (char c : out.substr(0, out.find("::"))) {
    if (c != ' ') letters += c;
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

std::vector<std::string> TestImage::Names(const std::string& dos_directory) const {
  int status = 0;
  std::istringstream lines(Mtools("mdir", "-a -b " + Quoted("::" + dos_directory), status));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t slash = line.find_last_of('/');
    // Keeps what follows the last slash, so "::/GAMES/PAC.COM" gives PAC.COM. A line that ends in
    // a slash leaves an empty name and is not listed.
    std::string name = slash == std::string::npos ? line : line.substr(slash + 1);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Subtracts the reserved sectors, the FATs and the root directory from the volume's sectors and
// divides the rest by the sectors per cluster, dropping a partial cluster. A 1440 KB floppy has
// 2880 sectors, 1 reserved, 2 FATs of 9 and 224 root entries (14 sectors), so (2880 - 33) / 1 =
// 2847.
std::uint32_t TestImage::ClusterCount() const {
  const std::vector<std::uint8_t> bytes = Bytes();
  const std::size_t boot = static_cast<std::size_t>(offset);
  const auto word = [&](std::size_t at) -> std::uint32_t {
    return bytes.at(boot + at) | (bytes.at(boot + at + 1) << 8);
  };
  // A volume of 65536 sectors or more does not fit the 16-bit field, which then holds 0, and the
  // count stands in the 32-bit field at 0x20.
  const std::uint32_t total = word(0x13) != 0 ? word(0x13) : word(0x20) | (word(0x22) << 16);
  const std::uint32_t root_sectors = (word(0x11) * 32 + 511) / 512;
  const std::uint32_t data_start = word(0x0E) + bytes.at(boot + 0x10) * word(0x16) + root_sectors;
  return (total - data_start) / bytes.at(boot + 0x0D);
}

bool TestImage::FsckClean(std::string* report) const {
  std::string volume = path;
  if (offset != 0) {
    // fsck.fat is given a whole file as the volume, so a partition is first copied out, from
    // offset to the end of the disk.
    volume = path + ".volume";
    std::vector<std::uint8_t> bytes = Bytes();
    WriteHostFile(
        volume, std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(offset), bytes.end()));
  }
  int status = 0;
  std::string out = RunCommand("fsck.fat -n " + Quoted(volume) + " 2>&1", status);
  if (offset != 0) fs::remove(volume);
  if (report != nullptr) *report = out;
  // Exit status 0: nothing to repair; a note about the block count of a
  // volume cut out of a larger disk is not a repair.
  return status == 0 && out.find("would") == std::string::npos;
}

std::vector<std::string> TestImage::FsckFindings() const {
  std::string report;
  // The result is ignored because the report is filled in whether or not the volume passes.
  FsckClean(&report);
  std::istringstream lines(report);
  std::vector<std::string> findings;
  std::string line;
  while (std::getline(lines, line)) {
    const bool count = line.find(" files, ") != std::string::npos;
    if (line.empty() || line.rfind("fsck.fat", 0) == 0 || count) continue;
    findings.push_back(line);
  }
  return findings;
}

std::vector<std::uint8_t> TestImage::Bytes() const { return ReadHostFile(path); }

TestImage MakeFloppy(const std::string& path, int kilobytes, const std::string& label) {
  fs::remove(path);
  int status = 0;
  const std::string labelled = label.empty() ? "" : " -v " + Quoted(label);
  RunCommand("mformat -C -f " + std::to_string(kilobytes) + labelled + " -i " + Quoted(path) +
                 " :: >/dev/null 2>&1",
             status);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns an image.
  EXPECT_EQ(status, 0) << "mformat " << path;
  return TestImage{path, 0};
}

bool MakeDiskWithoutFat(const std::string& path, int megabytes) {
  int status = 0;
  RunCommand("truncate -s " + std::to_string(megabytes) + "M " + Quoted(path) +
                 " && printf 'label: dos\\nstart=63, type=83\\n' | sfdisk " + Quoted(path) +
                 " >/dev/null 2>&1",
             status);
  return status == 0;
}

TestImage MakeHardDisk(const std::string& path, int megabytes, int start,
                       int sectors_per_cluster) {
  fs::remove(path);
  // One megabyte is 2048 sectors: 32 megabytes from sector 63 leave 65536 - 63 = 65473 for the
  // partition. mkfs.fat takes its size in blocks of 1024 bytes, hence the halving to 32736 below.
  long sectors = static_cast<long>(megabytes) * 2048 - start;
  const std::string first = std::to_string(start);
  int status = 0;
  RunCommand("truncate -s " + std::to_string(megabytes) + "M " + Quoted(path) +
                 " && printf 'label: dos\\nstart=" + first + ", size=" + std::to_string(sectors) +
                 ", type=6\\n' | sfdisk " + Quoted(path) + " >/dev/null 2>&1" +
                 " && mkfs.fat -F 16 -s " + std::to_string(sectors_per_cluster) + " -h " + first + " --offset " + first + " " +
                 Quoted(path) + " " + std::to_string(sectors / 2) + " >/dev/null 2>&1",
             status);
  EXPECT_EQ(status, 0) << "sfdisk/mkfs.fat " << path;
  return TestImage{path, static_cast<std::uint64_t>(start) * 512};
}

void DiskWriteRecorder::Handle(DiskRegisters& registers) {
  ++calls;
  // AH holds the BIOS function, and 03h is write sectors. The request is recorded before it is
  // passed on, as the previous handler gets the registers by reference and may change them. writes
  // and data grow together, so equal indexes belong to the same call.
  if (registers.ax >> 8 == 0x03) {
    writes.push_back(registers);
    data.emplace_back(registers.buffer, registers.buffer + 512);
  }
  previous_->Handle(registers);
}

std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool MarkAsLeftover(const std::string& path) {
  const char kGoneProcess[] = "999999999";  // above any process id the kernel gives
  // The mark is stored without the terminating zero, hence the minus 1; flags of 0 create the
  // attribute or replace an existing one.
  return ::setxattr(path.c_str(), host::kTemporaryMark, kGoneProcess, sizeof kGoneProcess - 1, 0) ==
         0;
}

}  // namespace zub::test
