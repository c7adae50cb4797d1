// The program from its first step to its last: the main screen, the two prompts, the check of
// the source, formatting, and the another-file question.
#ifndef QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_
#define QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_

#include <cstdint>

#include "console/text.h"
#include "formatter/format_settings.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

// Runs the whole full-screen program on `machine` until it ends, each source formatted as
// `settings` ask; page 68 is put back where the end owes it and every file is closed on the way
// out. Returns how it ended: the exit status and, after a failure, the stop report's lines; an
// unexpected exception is a failure too (status 1, "quirefold: internal error: WHAT").
ProgramExit RunProgram(Machine& machine, const FormatSettings& settings);

// The program's entry once the console is up; never returns.
[[noreturn]] void StartUp(const FormatSettings& settings);
void DrawMainScreen();
[[noreturn]] void PromptCycle(const FormatSettings& settings);
// Edits a blank field of `width` bytes at the cursor; the typed text, upper-cased, untrimmed.
Text EditField(int16_t width);
// "Process another file?": true for Y or y, false for N or n.
bool AskAnotherFile();

// The run cycle's variables back to their values at program start.
void ResetRunCycleState();

}  // namespace quirefold

#endif  // QUIREFOLD_RUN_CYCLE_RUN_CYCLE_H_
