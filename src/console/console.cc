#include "console/console.h"

#include <algorithm>
#include <array>
#include <string>

#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

constexpr uint16_t kRequiredDosVersion = 0x020A;  // 2.10
constexpr uint8_t kClearAttr = 0x07;              // light grey on black

const std::array<Text, 5> kMessageList = {
    Text(17, ' ') + "!ERROR!",
    Text(11, ' ') + "Path name not found!",
    Text(15, ' ') + "Try Again...",
    Text(),
    Text(11, ' ') + "<Any Key Continues>",
};
std::size_t message_position = 0;

}  // namespace

void StartConsole(void (*resetVariables)()) {
  Machine& machine = TheMachine();
  if (machine.dosVersion < kRequiredDosVersion) {
    const std::string message = "Requires DOS 2.10 or later";
    ConsoleWrite(message + "\r\n");
    throw ProgramExit{1, message + "\n"};
  }
  // The host has no divide-error or critical-error handlers to take over: a failing disk
  // operation comes back to the file services as an error number and ends in the stop report.
  StartKeyboardWatch();
  message_position = 0;
  if (resetVariables != nullptr) resetVariables();
  ArmQuitKey();
  ClearScreen();
  SetCursor(23, 1, 0);
}

void ClearScreen() {
  Machine& machine = TheMachine();
  const uint16_t segment = machine.DisplayedSegment();
  const uint32_t start = machine.DisplayedOffset();
  for (uint32_t cell = 0; cell < 25 * 80; ++cell) {
    machine.WriteVideo(segment, start + 2 * cell, ' ');
    machine.WriteVideo(segment, start + 2 * cell + 1, kClearAttr);
  }
  SetCursor(1, 1);
}

void SetCursor(std::optional<int16_t> row, std::optional<int16_t> column,
               std::optional<int16_t> visible) {
  Machine& machine = TheMachine();
  const uint8_t page = machine.bios.activePage & 7;
  const uint16_t position = machine.bios.cursorPosition[page];
  int newRow = (position >> 8) + 1;
  int newColumn = (position & 0xFF) + 1;
  if (row) newRow = std::clamp<int>(*row, 1, 25);
  if (column) newColumn = std::clamp<int>(*column, 1, 80);
  machine.SetCursorPosition(page, static_cast<uint8_t>(newRow - 1),
                            static_cast<uint8_t>(newColumn - 1));
  if (visible) {
    uint8_t start = static_cast<uint8_t>(machine.bios.cursorShape >> 8);
    const uint8_t end = static_cast<uint8_t>(machine.bios.cursorShape & 0xFF);
    start = *visible != 0 ? static_cast<uint8_t>(start & ~kCursorHidden)
                          : static_cast<uint8_t>(start | kCursorHidden);
    machine.SetCursorShape(start, end);
  }
}

void EndProgram() {
  Machine& machine = TheMachine();
  StopKeyboardWatch();
  // Page 68 goes back first where its source has not ended; failing, that is the run's failure.
  StopOnFileError(SettleOwed(RunEnd::kQuit));
  // Files are closed with what was written; an error at this point has nowhere to go.
  machine.Files().CloseAll();
  throw ProgramExit{0, ""};
}

void ResetFiles() {
  FileServices& files = TheMachine().Files();
  StopOnFileError(files.CloseAll());
  // Each file closed as it was set to close: what the end owed has no file left to act on.
  ForgetOwed();
  StopOnFileError(files.CommitAll());
}

void CloseFilesAtEnd(ProgramExit& ending, RunEnd end) {
  FileServices& files = TheMachine().Files();
  if (const int error = SettleOwed(end); error != 0) {
    const std::string line = HostFailureLine(static_cast<int16_t>(error), files.LastFailure());
    ending.hostLine = ending.hostLine.empty() ? line : line + "\n" + ending.hostLine;
    if (ending.status == 0) ending.status = 1;
  }
  files.CloseAll();
  files.CommitAll();
}

void RewindMessages() {
  message_position = 0;
}

void NextMessage(Text& text) {
  // The list is never read past its end; should it be, the text comes back empty.
  text = message_position < kMessageList.size() ? kMessageList[message_position] : Text();
  if (message_position < kMessageList.size()) ++message_position;
}

}  // namespace quirefold
