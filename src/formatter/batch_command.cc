#include "formatter/batch_command.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "console/console.h"
#include "formatter/formatter.h"
#include "screen_kit/platform/headless_platform.h"

namespace quirefold {

namespace {

constexpr std::string_view kUsage =
    "Usage: quirefold                  the full-screen program\n"
    "       quirefold SOURCE PREFIX    cut SOURCE into PREFIX001.ASC ... PREFIX068.ASC\n"
    "       quirefold --help | --version\n"
    "\n"
    "Page 1 holds lines 1-59 of SOURCE, each later page 60 lines; from line 4020 on\n"
    "everything is appended to page 68. PREFIX is upper-cased and may name a directory.\n";

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int RunBatchCommand(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    Print(stdout, kUsage);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    Print(stdout, "quirefold " QUIREFOLD_VERSION "\n");
    return 0;
  }
  if (argc != 3 || std::string_view(argv[1]).starts_with("--") ||
      std::string_view(argv[2]).starts_with("--") || *argv[1] == '\0' || *argv[2] == '\0') {
    Print(stderr, kUsage);
    return 2;
  }

  // The same formatter on a machine without a screen; relative names from the working directory.
  HeadlessMachine machine(".");
  machine.redirected = true;
  SetMachine(&machine);
  int status = 0;
  try {
    ResetFormatterState();
    SourcePath = argv[1];  // looked up exactly first, so a host path keeps its meaning
    FilePrefix = UpperCase(argv[2]);
    RecreateLineStore();
    FormatSource();
  } catch (const ProgramExit& exit) {
    Print(stderr, exit.report);
    status = exit.status;
  } catch (const std::bad_alloc&) {
    // The formatter reports its own; this is memory running out around it.
    machine.Files().AbandonAppends();
    machine.Files().CloseAll();
    Print(stderr, "Out of string space\n");
    status = 1;
  }
  ResetFormatterState();
  SetMachine(nullptr);
  return status;
}

}  // namespace quirefold
