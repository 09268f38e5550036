/*
 * Prompts for a yes or no at a fixed screen position and blanks the same spot later, when the
 * caller asks for it.
 */
#include "kit/clean_question.h"

#include "kit/screen/screen_kit.h"

namespace zub {
namespace {

constexpr std::uint8_t kQuestionColumn = 30;
constexpr std::uint8_t kQuestionRow = 23;
// Equals the length of the question text; a longer text would leave its tail behind after erasing.
constexpr std::uint8_t kQuestionLength = 21;

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool AskMayIClean(ProgramState& s) {
  s.p.console.MoveCursor(kQuestionColumn, kQuestionRow);
  s.p.console.WriteText("May I clean it? (Y/N)");
  s.p.console.LineEnd();
  // A Y or N left from an earlier question would otherwise end the loop before a key is read.
  s.last_key = ' ';
  while (UpperCase(s.last_key) != 'Y' && UpperCase(s.last_key) != 'N') {
    s.last_key = static_cast<char>(WaitForKey(s));
  }
  return UpperCase(s.last_key) == 'Y';
}

void EraseCleanQuestion(ProgramState& s) {
  s.p.console.MoveCursor(kQuestionColumn, kQuestionRow);
  s.p.console.WriteBlanks(kQuestionLength);
  s.p.console.LineEnd();
}

}  // namespace zub
