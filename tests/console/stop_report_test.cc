#include "console/stop_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "console/console.h"
#include "screen_kit/output.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::ExpectProgramExit;
using testing::RecordingFiles;
using testing::ScriptedMachine;
using testing::ScriptExhausted;

class StopReportTest : public testing::MachineTest {
 protected:
  StopReportTest() {
    machine.SetFiles(&files);
    StartConsole(nullptr);  // cursor hidden at row 23, column 1
  }
  RecordingFiles files;
};

TEST(StopReportLine, NamesTheErrorTheModuleAndAnAddress) {
  const std::string line = StopReportLine(61, CallerPlace());
  EXPECT_TRUE(std::regex_match(line, std::regex("Disk full in module STOPREPO at address "
                                                "[0-9A-F]{4}:[0-9A-F]{4}")))
      << line;
}

TEST(StopReportLine, TwoFailingPlacesNeverShareAnAddress) {
  const std::string first = StopReportLine(61, CallerPlace());
  const std::string second = StopReportLine(61, CallerPlace());
  EXPECT_NE(first, second);
}

TEST(StopReportLine, EveryErrorNumberHasItsText) {
  const struct {
    int16_t number;
    const char* text;
  } cases[] = {
      {7, "Out of memory"},           {14, "Out of string space"}, {53, "File not found"},
      {55, "File already open"},      {57, "Device I/O error"},    {61, "Disk full"},
      {64, "Bad file name"},          {67, "Too many files"},      {68, "Device unavailable"},
      {70, "Permission denied"},      {71, "Disk not ready"},      {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text);
}

TEST_F(StopReportTest, RedirectedConsoleGetsTheReportWithoutAKeyWait) {
  machine.redirected = true;
  const ProgramExit exit = ExpectProgramExit([] { RunError(76); });
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.report.rfind("Path not found in module STOPREPO at address ", 0), 0u)
      << exit.report;
  // CR LF from row 23, then the line on row 24 and the cursor on row 25.
  EXPECT_EQ(machine.RowText(24), exit.report.substr(0, exit.report.size() - 1) +
                                     std::string(80 - (exit.report.size() - 1), ' '));
  EXPECT_EQ(machine.CursorRow(), 25);
  EXPECT_EQ(machine.CursorColumn(), 1);
  EXPECT_EQ(files.closeAlls, 1);
}

TEST_F(StopReportTest, ReportNamesThePlaceOfRunErrorsCaller) {
  machine.redirected = true;
  const int line = __LINE__ + 1;
  const ProgramExit exit = ExpectProgramExit([] { RunError(61); });
  EXPECT_EQ(exit.report, StopReportLine(61, SourcePlace{__FILE__, line}) + "\n");
}

TEST_F(StopReportTest, ConsoleWaitsForOneKeyAfterDiscardingTypeahead) {
  machine.redirected = false;
  machine.DeliverStroke(KeyStroke{KeyStroke::Kind::kKey, KeyForCharacter('q')});  // typed ahead
  machine.Type(pc_key::kF10);  // any key, F10 too, returns to the system
  const ProgramExit exit = ExpectProgramExit([] { RunError(61); });
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(machine.StrokesLeft(), 0u);
  EXPECT_EQ(files.closeAlls, 1);
  // The page scrolled: the report line, a blank line, the prompt, and the cursor below it.
  EXPECT_EQ(machine.RowText(22, 1, 9), "Disk full");
  EXPECT_EQ(machine.RowText(23), std::string(80, ' '));
  EXPECT_EQ(machine.RowText(24, 1, 31), "Hit any key to return to system");
  EXPECT_EQ(machine.CursorRow(), 25);
}

TEST_F(StopReportTest, ConsoleWaitWithoutAKeyFailsTheTestInsteadOfHanging) {
  machine.redirected = false;
  EXPECT_THROW(RunError(61), ScriptExhausted);
}

TEST(QuoteFileName, NamesReadBackByAShellWithNoByteRaw) {
  const struct {
    std::string name;
    const char* quoted;
  } cases[] = {
      {"LTR001.ASC", "LTR001.ASC"},
      {"out/P068.ASC", "out/P068.ASC"},
      {"-", "-"},
      {"a+b,c%d=e@f:g_h", "a+b,c%d=e@f:g_h"},
      {"", "''"},
      {"My Source.txt", "'My Source.txt'"},
      {"NO\\A001.ASC", "'NO\\A001.ASC'"},
      {"it's", "'it'\\''s'"},
      {"*?[]$`\"!#~&;|<>(){}", "'*?[]$`\"!#~&;|<>(){}'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\t", "$'\\t'"},
      {std::string("\a\b\v\f\r", 5), "$'\\a\\b\\v\\f\\r'"},
      {std::string("a\0b", 3), "'a'$'\\000''b'"},
      {"\x1b[2J", "$'\\033''[2J'"},
      {"x\x7F", "'x'$'\\177'"},
      // Bytes 80h to FFh are escaped under every locale: as UTF-8 (caf\xC3\xA9) or as the PC's
      // characters alike.
      {"caf\xC3\xA9", "'caf'$'\\303\\251'"},
      {"\x80\x9B\xFF", "$'\\200\\233\\377'"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteFileName(c.name), c.quoted) << c.name;
}

TEST(HostFailureLine, NamesTheFileAndGivesTheHostsReasonOrTheErrorsText) {
  const auto failure = [](const char* name, int hostError, const char* hostMessage,
                          const char* reason = "") {
    FileFailure f;
    f.name = name;
    f.hostError = hostError;
    f.hostMessage = hostMessage;
    f.reason = reason;
    return f;
  };
  const struct {
    int16_t number;
    FileFailure failure;
    const char* line;
  } cases[] = {
      {76, failure("NO/A001.ASC", 2, "No such file or directory"),
       "quirefold: NO/A001.ASC: No such file or directory"},
      {61, failure("a\nb", 28, "No space left on device"),
       "quirefold: 'a'$'\\n''b': No space left on device"},
      // A rule's own reason comes before the host's words.
      {75, failure("P002.ASC", 0, "", "not a regular file"),
       "quirefold: P002.ASC: not a regular file"},
      // A failure that is a rule of the program's own has no host reason.
      {55, failure("P001.ASC", 0, ""), "quirefold: P001.ASC: File already open"},
      {14, FileFailure{}, "quirefold: Out of string space"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostFailureLine(c.number, c.failure), c.line) << c.line;
}

// The program's own files on a headless machine: a failure of the host's files ends in a report
// that names the file.
class StopReportOnHostFilesTest : public testing::MachineTest {
 protected:
  StopReportOnHostFilesTest() { StartConsole(nullptr); }
};

TEST_F(StopReportOnHostFilesTest, AFileServiceFailureCarriesTheNameAndTheHostsReason) {
  machine.redirected = true;
  const ProgramExit exit = ExpectProgramExit([] {
    int handle = -1;
    StopOnFileError(TheMachine().Files().Create("nodir/p001.asc", handle));
  });
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(exit.report.starts_with("Path not found in module STOPREPO at ")) << exit.report;
  // The host's own words for a missing directory, as its file services kept them.
  const FileFailure failure = machine.Files().LastFailure();
  EXPECT_NE(failure.hostError, 0);
  ASSERT_FALSE(failure.hostMessage.empty());
  EXPECT_EQ(exit.hostLine, "quirefold: nodir/p001.asc: " + failure.hostMessage);
  // The screen's report is the same as ever: no host text on it.
  EXPECT_EQ(machine.RowText(24, 1, 15), "Path not found ");
  EXPECT_EQ(machine.ScreenText().find("quirefold"), std::string::npos);

  const ProgramExit memory = ExpectProgramExit([] { RunError(14); });
  EXPECT_EQ(memory.hostLine, "quirefold: Out of string space");
}

// A machine whose key wait ends as a termination signal ends it on the terminal.
class SignalledMachine : public ScriptedMachine {
 public:
  using ScriptedMachine::ScriptedMachine;

 protected:
  void PumpInput(bool wait) override {
    if (wait) throw ProgramExit(128 + 15);
  }
};

TEST(StopReportSignal, ASignalAtTheKeyWaitKeepsItsStatusAndTheReport) {
  testing::TempDir dir;
  const std::unique_ptr<FileServices> files = testing::HostFilesIn(dir.path());
  SignalledMachine machine(*files);
  machine.redirected = false;
  SetMachine(&machine);
  StartConsole(nullptr);
  const ProgramExit exit = ExpectProgramExit([] {
    int handle = -1;
    StopOnFileError(TheMachine().Files().OpenRead("none.txt", 0, handle));
  });
  EXPECT_EQ(exit.status, 143);
  EXPECT_TRUE(exit.report.starts_with("File not found in module STOPREPO at ")) << exit.report;
  ASSERT_FALSE(files->LastFailure().hostMessage.empty());
  EXPECT_EQ(exit.hostLine, "quirefold: none.txt: " + files->LastFailure().hostMessage);
  EXPECT_EQ(machine.RowText(25, 1, 31), "Hit any key to return to system");
  SetMachine(nullptr);
}

TEST_F(StopReportTest, ConsoleOutputWrapsAtColumn80AndKeepsAttributes) {
  PrintAt(Text(80, '.'), 3, 1, 0x1E, 0, 1);
  SetCursor(3, 79);
  ConsoleWrite("abc");
  EXPECT_EQ(machine.RowText(3, 78, 80), ".ab");
  EXPECT_EQ(machine.CharAt(4, 1), 'c');
  EXPECT_EQ(machine.AttrAt(3, 79), 0x1E);
  EXPECT_EQ(machine.CursorRow(), 4);
  EXPECT_EQ(machine.CursorColumn(), 2);
}

}  // namespace
}  // namespace quirefold
