// The DOS program's launcher: the machine of a real PC behind the platform
// interfaces, and the program proper on it. startup.asm (in the DOS
// platform layer) has set up the segments and the stack and calls
// ZubDosMain.
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_services.h"
#include "platform/platform.h"
#include "shell/program.h"

namespace zub {
namespace {

// On DOS nothing keeps a report beside the screen.
class NoJournal final : public RunJournal {
 public:
  void RunStarted(char, const PString&) override {}
  void ResultLine(const PString&, const PString&) override {}
  void NotScanned(const PString&, const char*) override {}
  void RunEnded(RunEnd, std::uint16_t, const char*) override {}
  void CleaningOutcome(CleanOutcome) override {}
};

// Nor does it keep copies of the files it cleans: every cleaning may go on.
class NoBackup final : public Backup {
 public:
  bool KeepOriginal(const PString&) override { return true; }
};

}  // namespace
}  // namespace zub

extern "C" {
using InitFunction = void (*)();
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];

[[noreturn]] void ZubDosMain() {
  for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)();
  static zub::DosConsole console;
  static zub::DosServices dos;
  static zub::DosKeyboard keyboard(console, dos);
  static zub::DosSpeaker speaker;
  static zub::DosBios bios;
  static zub::DosRealMemory memory;
  static zub::NoJournal journal;
  static zub::NoBackup backup;
  static zub::ProgramState state(
      zub::Platform{console, keyboard, speaker, dos, bios, memory, journal, backup});
  zub::RunProgram(state);
  dos.Terminate(0);
}
}
