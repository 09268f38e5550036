#include "shell/program.h"

#include "shell/state.h"

namespace zub {

void RunProgram(const Platform& platform) {
  ProgramState state(platform);
  state.p.console.SetTextMode();
  state.p.dos.Terminate(0);
}

}  // namespace zub
