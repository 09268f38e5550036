#include "platform/host/alias83.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zub::host {
namespace {

TEST(Alias83, NamesOfAFolder) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> dos;  // in the same order
  };
  const Case cases[] = {
      {{"readme.txt", "GAME.EXE", "noext"}, {"README.TXT", "GAME.EXE", "NOEXT"}},
      {{"longfilename.txt", "longfilebox.txt", "longfile_c.txt"},
       {"LONGFI~3.TXT", "LONGFI~2.TXT", "LONGFI~1.TXT"}},  // numbered in byte order
      {{"a.txt", "A.TXT"}, {"A~1.TXT", "A.TXT"}},           // the first twin keeps the name
      {{"Setup.Exe", "setup.exe", "SETUP.EXE"}, {"SETUP~1.EXE", "SETUP~2.EXE", "SETUP.EXE"}},
      {{"my file.doc", "a+b.c", ".bashrc", "archive.tar.gz", "x.html"},
       {"MYFILE~1.DOC", "A_B~1.C", "BASHRC~1", "ARCHIV~1.GZ", "X~1.HTM"}},
      {{"LONGNA~1.EXE", "longname.exe1"}, {"LONGNA~1.EXE", "LONGNA~2.EXE"}},  // a real ~1 wins
      {{"...", "a..b"}, {"_~1", "A~1.B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DosNamesFor(c.host), c.dos) << c.host[0];
}

TEST(Alias83, StemShrinksAsTheNumberGrows) {
  std::vector<std::string> host;
  for (int i = 0; i < 12; ++i) host.push_back("document" + std::to_string(100 + i) + ".txt");
  std::vector<std::string> dos = DosNamesFor(host);
  EXPECT_EQ(dos[0], "DOCUME~1.TXT");
  EXPECT_EQ(dos[8], "DOCUME~9.TXT");
  EXPECT_EQ(dos[9], "DOCUM~10.TXT");
  EXPECT_EQ(dos[11], "DOCUM~12.TXT");
}

}  // namespace
}  // namespace zub::host
