// Console services: start-up and the orderly end, the screen and cursor services, the files'
// reset, the built-in message list. Also brings in the text operations, the quit key and the
// stop report.
#ifndef QUIREFOLD_CONSOLE_CONSOLE_H_
#define QUIREFOLD_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <optional>

#include "console/quit_key.h"
#include "console/run_end.h"
#include "console/stop_report.h"
#include "console/text.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

// Start-up, in order: the DOS version check ("Requires DOS 2.10 or later" ends the run), the
// keyboard watch, every program variable to 0 or empty (through `resetVariables`), the quit key
// armed, the screen cleared, the cursor hidden at row 23, column 1.
void StartConsole(void (*resetVariables)());

// All 25 rows become blanks in light grey on black; the cursor goes to row 1, column 1; its
// visibility does not change.
void ClearScreen();

// Moves the cursor (rows 1-25, columns 1-80, on the active page) and shows (1) or hides (0) it;
// an omitted argument leaves that part unchanged.
void SetCursor(std::optional<int16_t> row, std::optional<int16_t> column,
               std::optional<int16_t> visible = std::nullopt);

// The orderly end: what the end owes page 68 settled (put back as it was where its source has
// not ended), every file closed with what was written, the keyboard watch given back, status 0.
// Does not return; unwinds to the entry point. A settling that fails stops the run through
// RunError instead.
[[noreturn]] void EndProgram();

// Closes every open file and has what was written put on the disk. A failure stops the run
// through RunError. Once the files are closed, nothing is owed at the run's end any more.
void ResetFiles();

// However a run ended (`end`, told by `ending`), before anything of it is told: what the end
// owes page 68 is settled, and a failure of that joins `ending` (its line before the ending's
// own, and status 1 where the run would have ended with 0); then every file is closed and has
// what was written put on the disk (errors there have nowhere to go).
void CloseFilesAtEnd(ProgramExit& ending, RunEnd end);

// The built-in message list of the error box: five texts read one after another.
void RewindMessages();
void NextMessage(Text& text);

}  // namespace quirefold

#endif  // QUIREFOLD_CONSOLE_CONSOLE_H_
