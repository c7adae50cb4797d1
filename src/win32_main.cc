// quirefold on Windows: the arguments as the system keeps them, wide, turned into the PC's bytes
// (code page 437) as the DOS names are made of; the Windows files, from the current drive and
// directory; the full-screen program on the console.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "dos_files/win32_files.h"
#include "program.h"
#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/win32_console_platform.h"
#include "screen_kit/platform/win32_signals.h"

namespace {

using namespace quirefold;

// "U+20AC": a character as the message names it, whatever the console can show.
std::string CodePointName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The program's own name is never looked at (the messages say "quirefold").
  std::vector<std::string> arguments(static_cast<std::size_t>(argc));
  char32_t refused = 0;
  std::size_t refusedAt = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring_view wide = argv[i];
    const std::u16string text(wide.begin(), wide.end());
    const char32_t first = Utf16ToCp437(text, arguments[i]);
    if (first != 0 && refused == 0) {
      refused = first;
      refusedAt = i;
    }
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  const CommandLine line = ParseCommandLine(argc, pointers.data(), OptionMessages::kOwn);
  const bool runs =
      line.form == CommandLine::Form::kPages || line.form == CommandLine::Form::kScreen;
  if (refused != 0 && runs) {
    // A character that no DOS name can hold, refused as a typed one is.
    const std::string& text = arguments[refusedAt];
    const char* which = text == line.source   ? "SOURCE"
                        : text == line.prefix ? "PREFIX"
                                              : "an argument";
    return ReportUsageError(std::string(which) + " holds the character " + CodePointName(refused) +
                            ", which code page 437 does not have");
  }

  ProgramHost host;
  host.armCommandLine = InstallCommandLineEndings;
  host.makeFiles = [] { return std::make_unique<Win32Files>(); };
  host.openScreen = [](FileServices& files, std::string& error) {
    return OpenConsoleMachine(files, error);
  };
  return RunForm(line, host);
}
