// The program from its first step to its last: the main screen, the two prompts, the check of
// the source, formatting, and the another-file question.
#ifndef QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_
#define QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_

#include <cstdint>

#include "console/text.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

// Runs the whole full-screen program on `machine` until it ends; every file is closed on the way
// out. Returns how it ended: the exit status and, after a failure, the stop report's lines.
ProgramExit RunProgram(Machine& machine);

// The program's entry once the console is up; never returns.
[[noreturn]] void StartUp();
void DrawMainScreen();
[[noreturn]] void PromptCycle();
// Edits a blank field of `width` bytes at the cursor; the typed text, upper-cased, untrimmed.
Text EditField(int16_t width);
// "Process another file?": true for Y or y, false for N or n.
bool AskAnotherFile();

// The run cycle's variables back to their values at program start.
void ResetRunCycleState();

}  // namespace quirefold

#endif  // QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_
