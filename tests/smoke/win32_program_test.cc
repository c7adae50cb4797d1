// quirefold.exe itself under wine, in this program's console (tools/wine_console_run.sh gives it
// one in a pseudo-terminal): the command-line form's pages, statuses and messages as the Linux
// build's, with DOS names that hold a drive letter and backslashes, wide arguments as the PC's
// bytes, Ctrl+C and Ctrl+Break ending a run as SIGINT does; and the full-screen form typed into
// with WriteConsoleInputW, its screen read back with ReadConsoleOutputW cell for cell against
// the Linux headless machine's (tests/fixtures), the console as found once it has ended, and the
// console as the source typed at the screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line_cases.h"
#include "formatter/page_model.h"
#include "formatter/reference_sources.h"
#include "screen_fixture.h"
#include "smoke/win32_console_util.h"
#include "test_util.h"

namespace quirefold {
namespace {

namespace fs = std::filesystem;
using testing::kTypedRunFixture;
using testing::kTypedRunLines;
using testing::kTypedRunPath;
using testing::kTypedRunPrefix;
using testing::ModelLines;
using testing::ModelPages;
using testing::ReadHostFile;
using testing::TempDir;
using testing::WriteHostFile;

// CR LF lines "line FIRST" to "line LAST".
std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + "\r\n";
  return text;
}

// `argument` as the C runtime's parser of a command line reads it back (CommandLineToArgvW's
// rules: backslashes are doubled only before a quote).
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// What a C runtime's text stream wrote, with its line ends as a POSIX host's.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// One run of quirefold.exe in `directory`: its standard error into a file of its own, its
// standard input `input` (the console's when null), its standard output into a file too or, with
// `consoleOutput`, the console, as a program started at a prompt has it.
class ProgramRun {
 public:
  ProgramRun(const std::vector<std::wstring>& arguments, const std::string& directory,
             HANDLE input = nullptr, bool consoleOutput = false) {
    std::wstring command = Quoted(BesideThisProgram(L"quirefold.exe"));
    for (const std::wstring& argument : arguments) command += L" " + Quoted(argument);
    out_ = consoleOutput ? Inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)
                         : Inheritable(Wide(streams_ / "out"), GENERIC_WRITE, CREATE_ALWAYS);
    err_ = Inheritable(Wide(streams_ / "err"), GENERIC_WRITE, CREATE_ALWAYS);
    if (input == nullptr) {
      input = in_ = Inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    }
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = out_;
    start.hStdError = err_;
    const std::wstring folder = Wide(directory);
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.c_str(), &start, &process_) != 0;
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() {
    if (started_) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        WaitForSingleObject(process_.hProcess, kWaitMs);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    for (HANDLE handle : {out_, err_, in_}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }

  bool Started() const { return started_; }
  // Whether it has ended, waiting `ms` milliseconds at most.
  bool Ended(DWORD ms) const {
    return started_ && WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0;
  }

  // Its status, and what it wrote, once it has ended; status -1 when it does not end in time.
  Outcome Finish() {
    Outcome outcome;
    if (started_ && WaitForSingleObject(process_.hProcess, kWaitMs) == WAIT_OBJECT_0) {
      DWORD status = 0;
      GetExitCodeProcess(process_.hProcess, &status);
      outcome.status = static_cast<int>(status);
    }
    outcome.out = WithoutCr(ReadHostFile(streams_ / "out").value_or(""));
    outcome.err = WithoutCr(ReadHostFile(streams_ / "err").value_or(""));
    return outcome;
  }

 private:
  TempDir streams_;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

Outcome RunToEnd(const std::vector<std::wstring>& arguments, const std::string& directory) {
  ProgramRun run(arguments, directory);
  EXPECT_TRUE(run.Started());
  return run.Finish();
}

std::map<std::string, std::string> PageFiles(const std::string& where) {
  std::map<std::string, std::string> pages;
  for (const auto& entry : fs::directory_iterator(where)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".ASC")) pages[name] = ReadHostFile(entry.path().string()).value_or("");
  }
  return pages;
}

// Waits until `done` holds, looking every few milliseconds; false after kWaitMs.
template <typename Done>
bool WaitUntil(Done done) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (Clock::now() > until) return false;
    Sleep(5);
  }
  return true;
}

class ProgramTest : public ::testing::Test {
 protected:
  // The directory as a Windows path with its drive letter and backslashes.
  std::string Native(const std::string& name) const {
    return fs::path(dir / name).make_preferred().string();
  }
  TempDir dir;
};

TEST_F(ProgramTest, TheReferenceSourcesGiveTheLinuxBuildsPages) {
  fs::create_directory(dir / "OUT");
  for (const testing::ReferenceSource& source : testing::ReferenceSources()) {
    for (const auto& entry : fs::directory_iterator(dir / "OUT")) fs::remove(entry.path());
    WriteHostFile(dir / "src.txt", source.bytes);
    std::vector<std::wstring> arguments = {L"src.txt", L"out\\pg"};
    if (source.lfEnds) arguments.insert(arguments.begin(), L"--lf");
    const Outcome outcome = RunToEnd(arguments, dir.path());
    EXPECT_EQ(outcome.status, 0) << source.name << ": " << outcome.err;
    EXPECT_EQ(PageFiles(dir / "OUT"), ModelPages(ModelLines(source.bytes, source.lfEnds), "PG"))
        << source.name;
  }
}

TEST_F(ProgramTest, NamesWithADriveLetterAndBackslashesMeanWhatTheySay) {
  ASSERT_EQ(Native("").substr(1, 2), ":\\") << "a temporary directory on a drive";
  fs::create_directory(dir / "OUT");
  const std::string source = testing::ReferenceLines(7, 1999, 120, true);
  WriteHostFile(dir / "My Source.txt", source);
  const std::map<std::string, std::string> model = ModelPages(ModelLines(source), "PG");
  // From anywhere: the current directory is the drive's root.
  const std::string root = Native("").substr(0, 3);
  for (const std::string& prefix : {Native("out\\pg"), Native("OUT") + "/Pg"}) {
    for (const auto& entry : fs::directory_iterator(dir / "OUT")) fs::remove(entry.path());
    const Outcome outcome = RunToEnd({L"-v", Wide(Native("my source.txt")), Wide(prefix)}, root);
    EXPECT_EQ(outcome.status, 0) << prefix << ": " << outcome.err;
    EXPECT_EQ(PageFiles(dir / "OUT"), model) << prefix;
    EXPECT_NE(outcome.out.find("068.ASC': lines "), std::string::npos) << outcome.out;
  }
}

TEST_F(ProgramTest, UsageErrorsSayWhatTheySayOnLinuxAndExitTwo) {
  for (const testing::UsageCase& c : testing::UsageCases()) {
    std::vector<std::wstring> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(Wide(argument));
    const Outcome outcome = RunToEnd(arguments, dir.path());
    EXPECT_EQ(outcome.status, 2) << c.first;
    EXPECT_EQ(outcome.err,
              std::string(c.first) + "\nTry 'quirefold --help' for more information.\n");
    EXPECT_EQ(outcome.out, "") << c.first;
  }
  EXPECT_TRUE(PageFiles(dir.path()).empty());
  const Outcome help = RunToEnd({L"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: quirefold [--lf]")) << help.out;
  const Outcome version = RunToEnd({L"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quirefold " QUIREFOLD_VERSION "\n");
}

TEST_F(ProgramTest, ArgumentsAreThePcsCharactersAndOthersAreRefused) {
  // é is 82h in code page 437: the source's name and the page names keep it.
  const std::wstring source = Wide(Native("")) + L"caf\u00E9.txt";
  HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "a\r\nb\r\n", 6, &written, nullptr);
  CloseHandle(file);
  const Outcome taken = RunToEnd({L"caf\u00E9.txt", L"\u00E9t\u00E9"}, dir.path());
  EXPECT_EQ(taken.status, 0) << taken.err;
  const std::wstring page = Wide(Native("")) + L"\u00E9T\u00E9068.ASC";
  EXPECT_NE(GetFileAttributesW(page.c_str()), INVALID_FILE_ATTRIBUTES) << "the page's name";

  const struct {
    std::vector<std::wstring> arguments;
    const char* first;
  } kRefused[] = {
      {{L"\u20AC.txt", L"pg"},
       "quirefold: SOURCE holds the character U+20AC, which code page "
       "437 does not have"},
      {{L"caf\u00E9.txt", L"p\u263A"},
       "quirefold: PREFIX holds the character U+263A, which "
       "code page 437 does not have"},
      {{L"--lf", L"x\U0001F600", L"pg"},
       "quirefold: SOURCE holds the character U+1F600, "
       "which code page 437 does not have"},
  };
  for (const auto& c : kRefused) {
    const Outcome outcome = RunToEnd(c.arguments, dir.path());
    EXPECT_EQ(outcome.status, 2) << c.first;
    EXPECT_EQ(outcome.err,
              std::string(c.first) + "\nTry 'quirefold --help' for more information.\n");
  }
  // An option's refusal is told as such, whatever it holds.
  const Outcome option = RunToEnd({L"--\u20AC", L"a", L"b"}, dir.path());
  EXPECT_EQ(option.status, 2);
  EXPECT_TRUE(option.err.starts_with("quirefold: unrecognized option '--")) << option.err;
}

// Ctrl+C as the console raises it for every program in it (this one ignores it) ends a run that
// waits for more of its source as SIGINT does on Linux, with every page written whole and page
// 68 as it was. (Wine raises no Ctrl+Break, neither for GenerateConsoleCtrlEvent nor for the
// key: the handler's own test takes it.)
TEST_F(ProgramTest, CtrlCEndsACommandLineRunAsSigint) {
  const std::string old = "old\r\n";
  const std::string fed = Lines(1, 200);
  const std::map<std::string, std::string> model = ModelPages(ModelLines(fed), "P", old);
  WriteHostFile(dir / "P068.ASC", old);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16));
  SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  ProgramRun run({L"-", L"p"}, dir.path(), readEnd);
  CloseHandle(readEnd);
  ASSERT_TRUE(run.Started());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writeEnd, fed.data(), static_cast<DWORD>(fed.size()), &written, nullptr));
  EXPECT_TRUE(WaitUntil([&] { return ReadHostFile(dir / "P003.ASC") == model.at("P003.ASC"); }));
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  const Outcome outcome = run.Finish();
  CloseHandle(writeEnd);
  EXPECT_EQ(outcome.status, 130);
  EXPECT_EQ(outcome.err, "quirefold: ended by SIGINT\n");
  std::map<std::string, std::string> expected = {{"P068.ASC", old}};
  for (const char* page : {"P001.ASC", "P002.ASC", "P003.ASC"}) expected[page] = model.at(page);
  EXPECT_EQ(PageFiles(dir.path()), expected);
}

// Types `text` into the console as the keys that give its characters.
void TypeText(const std::string& text) {
  for (char c : text) {
    const SHORT key = VkKeyScanW(static_cast<WCHAR>(c));
    const DWORD state = (key >> 8 & 1) != 0 ? SHIFT_PRESSED : 0;
    TypeKey(static_cast<WORD>(key & 0xFF), static_cast<WCHAR>(c), state);
  }
}

TEST_F(ProgramTest, AWholeTypedRunShowsTheLinuxScreenAndLeavesTheConsoleAsFound) {
  ConsoleHandle input(L"CONIN$");
  FlushConsoleInputBuffer(input.handle);
  MarkUserConsole("the typed run");
  const ConsoleState before = TakeConsoleState();
  const std::optional<std::string> fixture =
      ReadHostFile(std::string(QUIREFOLD_FIXTURES_DIR) + "/" + kTypedRunFixture);
  ASSERT_TRUE(fixture);
  const std::optional<std::vector<uint8_t>> want = testing::ScreenFixtureCells(*fixture);
  ASSERT_TRUE(want);
  fs::create_directory(dir / "IN");
  WriteHostFile(dir / "IN/LETTERS.TXT", Lines(1, kTypedRunLines));

  ProgramRun run({}, dir.path(), nullptr, true);
  ASSERT_TRUE(run.Started());
  const auto row = [](const Screen& s, int number) {
    std::string text;
    for (char16_t c : s.Row(number - 1)) text += c < 0x80 ? static_cast<char>(c) : '?';
    return text;
  };
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) {
    return s.rows >= 24 && row(s, 9).find("Path Name to process") != std::string::npos;
  })) << "the first prompt";
  // Ctrl+C as the console raises it is nothing to the screen.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  TypeText(kTypedRunPath);
  TypeKey(VK_RETURN, L'\r');
  TypeText(kTypedRunPrefix);
  TypeKey(VK_RETURN, L'\r');
  std::string why;
  EXPECT_TRUE(WaitForScreen([&](const Screen& s) {
    return (why = ScreenDifference(want->data(), true, s)).empty();
  })) << why;

  TypeKey('N', L'n');
  const Outcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(DifferenceOf(before, TakeConsoleState()), "");
  EXPECT_EQ(PageFiles(dir.path()), ModelPages(ModelLines(Lines(1, kTypedRunLines)), "PG"));
}

// Whether any row of the screen shows `text`.
bool Shows(const Screen& s, const std::u16string& text) {
  for (int row = 0; row < s.rows; ++row) {
    if (s.Row(row).find(text) != std::u16string::npos) return true;
  }
  return false;
}

// The console as the source, typed into the console as a user types (WriteConsoleInputW): each
// Enter gives a line, Backspace takes a character back, keys are refused while the window is
// too small, and Ctrl+Z then Enter ends the source; or F10 ends the program at once, the source
// not ended, so that page 68 is not made.
TEST_F(ProgramTest, TheConsoleAsTheSourceIsTypedAtTheScreen) {
  ConsoleHandle input(L"CONIN$");
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "F10" : "Ctrl+Z then Enter");
    FlushConsoleInputBuffer(input.handle);
    MarkUserConsole("the console as the source");
    TempDir here;
    ProgramRun run({}, here.path(), nullptr, true);
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return Shows(s, u"Path Name to process"); }))
        << "the first prompt";
    TypeText("con");
    TypeKey(VK_RETURN, L'\r');
    TypeText("p");
    TypeKey(VK_RETURN, L'\r');
    ASSERT_TRUE(WaitForScreen([](const Screen& s) { return Shows(s, u"Processing File: CON"); }));
    TypeText("abcx");
    TypeKey(VK_BACK, L'\b');
    TypeKey(VK_RETURN, L'\r');
    EXPECT_TRUE(WaitForScreen([](const Screen& s) { return Shows(s, u"Line Count: 1 "); }));
    EXPECT_FALSE(Shows(ReadScreen(), u"abc")) << "nothing typed is shown";
    ResizeWindow(70, 20);
    EXPECT_TRUE(WaitForScreen([](const Screen& s) { return Shows(s, u"enlarge"); }));
    TypeText("lost");
    TypeKey(VK_RETURN, L'\r');
    // The window grows again only once the program has taken those keys (and a moment more,
    // for it to act on what it took), so that they come while it is small.
    EXPECT_TRUE(WaitUntil([&] {
      DWORD waiting = 1;
      return GetNumberOfConsoleInputEvents(input.handle, &waiting) && waiting == 0;
    }));
    Sleep(100);
    ResizeWindow(80, 25);
    TypeText("z");
    if (quit) {
      TypeKey(VK_F10);
      const Outcome outcome = run.Finish();
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_TRUE(PageFiles(here.path()).empty());
      continue;
    }
    TypeKey('Z', L'\x1A', LEFT_CTRL_PRESSED);
    TypeKey(VK_RETURN, L'\r');
    EXPECT_TRUE(WaitForScreen([](const Screen& s) { return Shows(s, u"Process another file?"); }));
    TypeKey('N', L'n');
    const Outcome outcome = run.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(PageFiles(here.path()),
              (std::map<std::string, std::string>{{"P068.ASC", "abc\r\nz\r\n"}}));
  }
}

// A page that cannot be written stops the full-screen program with the stop report: on the
// screen, a key awaited, then repeated on standard error with the file's own line (the system's
// words for the failure) once the console is given back.
TEST_F(ProgramTest, AStopReportAtTheScreenIsRepeatedOnStandardError) {
  ConsoleHandle input(L"CONIN$");
  FlushConsoleInputBuffer(input.handle);
  MarkUserConsole("the stop report");
  const ConsoleState before = TakeConsoleState();
  WriteHostFile(dir / "S.TXT", Lines(1, 70));
  ProgramRun run({}, dir.path(), nullptr, true);
  ASSERT_TRUE(run.Started());
  const auto shows = [](const std::u16string& text) {
    return [text](const Screen& s) {
      for (int row = 0; row < s.rows; ++row) {
        if (s.Row(row).find(text) != std::u16string::npos) return true;
      }
      return false;
    };
  };
  ASSERT_TRUE(WaitForScreen(shows(u"Path Name to process"))) << "the first prompt";
  TypeText("s.txt");
  TypeKey(VK_RETURN, L'\r');
  TypeText("x\\p");
  TypeKey(VK_RETURN, L'\r');
  EXPECT_TRUE(WaitForScreen(shows(u"Hit any key to return to system"))) << [] {
    const Screen s = ReadScreen();
    std::string rows;
    for (int row = 0; row < s.rows; ++row) {
      for (char16_t c : s.Row(row)) rows += c < 0x80 ? static_cast<char>(c) : '?';
      rows += "\n";
    }
    return rows;
  }();
  // Keys typed in the first moments of the wait are taken as typed ahead and do not answer: a key
  // every half second until one does.
  for (int tries = 0; tries < 20 && !run.Ended(500); ++tries) TypeKey('X', L'x');
  const Outcome outcome = run.Finish();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Path not found in module ")) << outcome.err;
  EXPECT_NE(outcome.err.find("\nquirefold: 'X\\P001.ASC': "), std::string::npos) << outcome.err;
  EXPECT_EQ(DifferenceOf(before, TakeConsoleState()), "");
}

}  // namespace
}  // namespace quirefold

int main(int argc, char** argv) {
  return quirefold::RunConsoleTests(argc, argv);
}
