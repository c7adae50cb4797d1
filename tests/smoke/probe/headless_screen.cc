// The screen the Linux build's scripted machine shows after a typed run, for comparing another
// machine's screen with (tools/windows_tmux_run.sh):
//
//   headless_screen PATH PREFIX OUT
//
// runs the full-screen program in the working directory with PATH and PREFIX typed, each ended
// by Enter, and writes the screen at its next key wait (the another-file question, or the error
// box) to OUT as a screen fixture (screen_fixture.h). Exit status 0, or 1 when the run ended
// instead of waiting.
#include <cstdio>
#include <string>

#include "dos_files/host_files.h"
#include "run_cycle/run_cycle.h"
#include "screen_fixture.h"
#include "screen_kit/platform/pc_keys.h"
#include "scripted_machine.h"

int main(int argc, char** argv) {
  using namespace quirefold;
  if (argc != 4) {
    std::fputs("usage: headless_screen PATH PREFIX OUT\n", stderr);
    return 2;
  }
  HostFiles files(".");
  testing::ScriptedMachine machine(files);
  machine.Type(argv[1]);
  machine.Type(pc_key::kEnter);
  machine.Type(argv[2]);
  machine.Type(pc_key::kEnter);
  try {
    const ProgramExit ending = RunProgram(machine, FormatSettings{});
    std::fprintf(stderr, "headless_screen: the run ended (status %d) instead of waiting\n",
                 ending.status);
    return 1;
  } catch (const testing::ScriptExhausted&) {
    // The run waits for the next key: the screen to keep.
  }
  const std::string text = testing::ScreenFixtureText(machine.ScreenCells());
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
