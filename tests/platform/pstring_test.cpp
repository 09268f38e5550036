// The program's one string type: appends stop at 255 characters.
#include "platform/pstring.h"

#include <gtest/gtest.h>

#include <string>

namespace zub {
namespace {

std::string Text(const PString& s) { return std::string(s.Data(), s.Length()); }

TEST(PStringTest, AppendsStopAt255Characters) {
  // "ab" takes two of the 255 places, so 253 of the 300 x's fit.
  const std::string long_text(300, 'x');
  PString from_text;
  from_text.Append("ab").Append(long_text.c_str());
  EXPECT_EQ(Text(from_text), "ab" + std::string(253, 'x'));

  PString from_string(std::string(250, 'y').c_str());
  // Five of the ten digits fill the string (250 + 5 = 255), so the appends after it change nothing
  // and '5' stays last.
  from_string.Append(PString("1234567890"));
  EXPECT_EQ(Text(from_string), std::string(250, 'y') + "12345");
  from_string.Append('z').Append(PString("more"));
  EXPECT_EQ(from_string.Length(), 255);
  EXPECT_EQ(from_string.Last(), '5');
}

TEST(PStringTest, AppendingItselfAppendsItOnce) {
  PString twice("C:\\GAMES\\");
  // Source and target are one object: 9 characters must become 18, without reading the part just
  // added.
  twice.Append(twice);
  EXPECT_EQ(Text(twice), "C:\\GAMES\\C:\\GAMES\\");
}

}  // namespace
}  // namespace zub
