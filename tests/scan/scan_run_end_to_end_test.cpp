// A whole SCAN run of the built program on a folder drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/sample_builder.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A result line as the report keeps it: trailing blanks dropped.
std::string Line(const std::string& subject, const std::string& name) {
  std::string line = subject;
  line.resize(67, ' ');
  line += name;
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(ScanRunEndToEndTest, FolderDriveScanReportsEveryFind) {
  const fs::path dir = fs::path(ZUB_TEST_TMP) / "scan_end_to_end";
  fs::remove_all(dir);
  const fs::path drive = dir / "drive";
  Write(drive / "GUMNAM.COM", InfectedProgram(5, SampleKind::kCom).bytes);
  Write(drive / "APPS" / "WHISPER.EXE", InfectedProgram(21, SampleKind::kExe).bytes);
  Write(drive / "APPS" / "NATAS.COM", InfectedProgram(17, SampleKind::kCom).bytes);
  Write(drive / "APPS" / "DEEP" / "ONEHALF.EXE", InfectedProgram(11, SampleKind::kExe).bytes);
  Write(drive / "APPS" / "DEEP" / "TPVO.EXE", InfectedProgram(28, SampleKind::kNe).bytes);
  Write(drive / "CLEAN.COM", CleanProgram(SampleKind::kCom));
  Write(drive / "README.TXT", Bytes(100, 'r'));
  // Menu: down twice to SCAN, Enter. A key script is handed over only at
  // waits, so the scan's Esc poll sees none of it. Esc leaves the result
  // list, up and Enter choose EXIT and a last key closes the closing screen.
  std::string keys = std::string("PP\r") + "\x1b" + "H\r" + " ";
  std::ofstream(dir / "keys", std::ios::binary) << keys;
  const std::string command = std::string(ZUB_BINARY) + " --turbo --keys " +
                              (dir / "keys").string() + " --screen " +
                              (dir / "screen.txt").string() + " --report " +
                              (dir / "report.txt").string() + " --drive C:" + drive.string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(dir / "screen.txt");
  const std::string report = ReadText(dir / "report.txt");
  for (const std::string& line :
       {Line("C:\\GUMNAM.COM", "gumnam  "), Line("C:\\APPS\\NATAS.COM", "natas   "),
        Line("C:\\APPS\\WHISPER.EXE", "whisper"), Line("C:\\APPS\\DEEP\\ONEHALF.EXE", "onehalf "),
        Line("C:\\APPS\\DEEP\\TPVO.EXE", "win.tpvo")}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_NE(report.find("Number of virus found     5"), std::string::npos) << report;
  EXPECT_EQ(report.find("CLEAN.COM"), std::string::npos);
}

}  // namespace
}  // namespace zub::test
