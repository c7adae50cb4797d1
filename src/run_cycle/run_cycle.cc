#include "run_cycle/run_cycle.h"

#include <array>
#include <exception>

#include "console/console.h"
#include "formatter/formatter.h"
#include "run_cycle/error_box.h"
#include "run_cycle/run_panel.h"
#include "screen_kit/platform/host_text.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/screen_kit.h"

namespace quirefold {

namespace {

using namespace colour;

// Letters, digits, the other printable characters 33-126 and the blank; 128-255 are refused.
constexpr int16_t kFieldClasses =
    char_class::kLetters | char_class::kDigits | char_class::kOtherPrintable | char_class::kSpace;
constexpr int16_t kPathWidth = 40;
constexpr int16_t kPrefixWidth = 5;

// The advertisement block, rows 15 to 22, each line at its fixed column and short enough to
// end by column 79; as long as twice the way from its column to column 40, so the block sits
// centred.
struct ScreenLine {
  int16_t row;
  int16_t column;
  const char* text;
};
constexpr std::array<ScreenLine, 8> kAdvertisement{{
    {15, 25, "Cuts one text file into pages:"},
    {16, 29, "page 1 holds 59 lines,"},
    {17, 26, "pages 2 to 67 hold 60 lines,"},
    {18, 26, "what is left goes to page 68."},
    {19, 28, "Prefix LTR: LTR001.ASC, ..."},
    {20, 20, "Type the path, then a prefix (1-5 chars)."},
    // How F10 really acts: a key wait has no step boundary, so in a field it waits for the
    // field's end and at a question or the error box for the next key.
    {21, 14, "F10 quits at once; in a field only once Enter or Esc"},
    {22, 14, "ends it, at a question or a message with the next key."},
}};
constexpr const char* kTitle = "Quirefold V.1.0";
constexpr const char* kMakerLine = "By the Quirefold developers";

void SetPanel(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style, int16_t fg,
              int16_t bg, int16_t explode, int16_t shadow, int16_t titleFg) {
  Panel.top = top;
  Panel.left = left;
  Panel.bottom = bottom;
  Panel.right = right;
  Panel.style = style;
  Panel.fg = fg;
  Panel.bg = bg;
  Panel.explode = explode;
  Panel.shadow = shadow;
  Panel.titleFg = titleFg;
  Panel.title.clear();
  Panel.page = 0;
  Panel.noWait = 0;
}

bool IsEmpty(const Text& text) {
  return TextCompare(text, Text()) == 0;
}

// Puts every program variable back to its start value; handed to the console's start-up.
void ResetAllVariables() {
  ResetScreenKit();
  ResetFormatterState();
  ResetRunCycleState();
}

}  // namespace

ProgramExit RunProgram(Machine& machine, const FormatSettings& settings) {
  SetMachine(&machine);
  ProgramExit ending;
  RunEnd end = RunEnd::kQuit;
  try {
    StartConsole(&ResetAllVariables);
    StartUp(settings);
  } catch (const ProgramExit& exit) {
    ending = exit;
    end = EndOfStatus(exit.status);
  } catch (const std::exception& failure) {
    ending = ProgramExit{1, "", "quirefold: internal error: " + Cp437ToHostText(failure.what())};
    end = RunEnd::kFailure;
  } catch (...) {
    // Anything else (a test's exhausted key script) still leaves page 68 as it was and no file
    // open behind it.
    CloseFilesAtEnd(ending, RunEnd::kFailure);
    throw;
  }
  // However the run ended (F10, a signal, even in a wait), page 68 is as the end leaves it and
  // every file is closed with what was written and on the disk.
  CloseFilesAtEnd(ending, end);
  return ending;
}

// Each step of the run cycle is a step boundary: a noted F10 ends the program before the next
// step, once PromptCycle has set the quit action.
void StartUp(const FormatSettings& settings) {
  CheckPoint();
  ArmQuitKey();
  CheckPoint();
  ClearScreen();
  CheckPoint();
  SetCursor(23, 1, 0);
  CheckPoint();
  DrawMainScreen();
  CheckPoint();
  PromptCycle(settings);
}

void DrawMainScreen() {
  CheckPoint();
  SetPanel(3, 2, 23, 78, 0, kWhite, kBlue, 0, 0, 0);
  ShowPanel();
  CheckPoint();
  SetPanel(8, 5, 11, 75, 1, kWhite, kBlue, 0, -1, 0);
  ShowPanel();
  CheckPoint();
  ShowText(3, 21, kWhite, kBlue, kTitle);
  CheckPoint();
  ShowText(4, 27, kWhite, kBlue, kMakerLine);
  for (const ScreenLine& line : kAdvertisement) {
    CheckPoint();
    ShowText(line.row, line.column, kWhite, kBlue, line.text);
  }
  CheckPoint();
  ShowText(24, 1, kWhite, kRed, Blanks(79));
}

void PromptCycle(const FormatSettings& settings) {
  for (;;) {
    CheckPoint();
    SetQuitAction(&EndProgram);
    CheckPoint();
    ShowText(9, 6, kWhite, kBlue, "Path Name to process (d:/Pathname/Filename):");
    CheckPoint();
    ShowText(11, 6, kWhite, kBlue, "Default file name prefix (5 Chars Max):");
    CheckPoint();
    SetCursor(10, 6);
    SourcePath = EditField(kPathWidth);
    CheckPoint();
    SetCursor(11, 45);
    FilePrefix = EditField(kPrefixWidth);
    CheckPoint();
    if (IsEmpty(SourcePath) || IsEmpty(FilePrefix)) continue;
    CheckPoint();
    ShowText(10, 6, kWhite, kBlue, Concat("Line Count:", Blanks(37)));
    CheckPoint();
    ShowText(11, 6, kWhite, kBlue, Blanks(48));
    CheckPoint();
    ShowText(9, 6, kWhite, kBlue, Concat("Searching File:", Blanks(30)));
    CheckPoint();
    RecreateLineStore();
    CheckPoint();
    // Through column 62, the last a 40-byte path reaches, so no longer path's tail stays behind.
    ShowText(9, 22, kWhite, kBlue, Blanks(41));
    CheckPoint();
    ShowText(9, 23, kWhite, kBlue, SourcePath);
    CheckPoint();
    if (FileExists(SourcePath) == 0) {
      CheckPoint();
      ShowPathError();
      continue;
    }
    CheckPoint();
    ShowText(24, 2, kWhite, kRed, "Initializing");
    CheckPoint();
    FormatSource(settings);
    CheckPoint();
    if (AskAnotherFile()) {
      CheckPoint();
      ShowText(24, 2, kWhite, kRed, Blanks(60));
      continue;
    }
    CheckPoint();
    ClearScreen();
    CheckPoint();
    EndProgram();
  }
}

Text EditField(int16_t width) {
  CheckPoint();
  SetEditOptions(" ", 0, -1, -1, 0);
  CheckPoint();
  Text field = Blanks(width);
  int16_t length = 0;
  CheckPoint();
  int16_t attr = MakeAttr(kWhite, kBlue);
  CheckPoint();
  // How the edit ended is not looked at: Esc takes the text typed so far, as Enter does.
  int16_t exitCode = 0;
  LineEdit(field, length, kFieldClasses, 0, attr, exitCode);
  CheckPoint();
  return UpperCase(LeftPart(field, length));
}

bool AskAnotherFile() {
  static constexpr std::array<ScreenLine, 7> kQuestion{{
      {24, 2, "Process another file?"},
      {24, 23, " "},
      {24, 24, "Y"},
      {24, 25, "es"},
      {24, 27, " "},
      {24, 28, "N"},
      {24, 29, "o"},
  }};
  for (const ScreenLine& part : kQuestion) {
    CheckPoint();
    // The answers' first letters stand out in yellow.
    const bool answerLetter = part.column == 24 || part.column == 28;
    ShowText(part.row, part.column, answerLetter ? kYellow : kWhite, kRed, part.text);
  }
  for (;;) {
    CheckPoint();
    const int16_t c = WaitKeyOrMouse(0).charCode;
    CheckPoint();
    if (c == 'Y' || c == 'y') return true;
    if (c == 'N' || c == 'n') return false;
  }
}

void ResetRunCycleState() {
  Panel = PanelRequest{};
  ResetErrorBox();
}

}  // namespace quirefold
