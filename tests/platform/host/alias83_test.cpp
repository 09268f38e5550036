#include "platform/host/alias83.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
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

// Many long names of one base, and a second base whose aliases from ~10 on
// are those of the first: every name still gets a name of its own, numbered
// in byte order of the host names.
TEST(Alias83, ManyNamesOfOneBaseEachGetTheirOwnAlias) {
  std::vector<std::string> host;
  for (int i = 0; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file number %04d.bin", i);
    host.push_back(name);
  }
  for (int blanks = 1; blanks <= 12; ++blanks) {
    host.push_back("filen" + std::string(blanks, ' ') + ".bin");
  }
  std::vector<std::string> dos = DosNamesFor(host);
  EXPECT_EQ(std::set<std::string>(dos.begin(), dos.end()).size(), host.size());
  EXPECT_EQ(dos[0], "FILENU~1.BIN");
  EXPECT_EQ(dos[9], "FILEN~10.BIN");
  EXPECT_EQ(dos[99], "FILE~100.BIN");
  EXPECT_EQ(dos[1099], "FIL~1100.BIN");
  EXPECT_EQ(dos[1100 + 11], "FILEN~1.BIN");  // the most blanks come first in byte order
  EXPECT_EQ(dos[1100 + 3], "FILEN~9.BIN");
  EXPECT_EQ(dos[1100 + 2], "FIL~1101.BIN");  // ~10 to ~1100 were the first base's
  EXPECT_EQ(dos[1100], "FIL~1103.BIN");
}

}  // namespace
}  // namespace zub::host
