// The program from its parsed command line to its exit status, on any host: the form the
// command line asks for, its run, and what is told on standard error once the screen is given
// back. The full-screen form is put together here, the command-line form beside it
// (batch_command.h); each is handed its settings as one value. Each host's entry point
// (posix_main.cc, win32_main.cc) reads the arguments its own way and hands in what is the host's
// own.
#ifndef QUIREFOLD_PROGRAM_H_
#define QUIREFOLD_PROGRAM_H_

#include <functional>
#include <memory>
#include <string>

#include "command_line.h"
#include "dos_files/file_services.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

struct ProgramHost {
  // Makes ready what ends a command-line run: the host's signals, or its console's events.
  std::function<void()> armCommandLine;
  // The host's files, relative names from the current directory (and drive).
  std::function<std::unique_ptr<FileServices>()> makeFiles;
  // Sets up the full-screen machine, with what ends its run, over `files` (which outlive it);
  // nullptr with a one-line reason in `error` when there is no screen to run on.
  std::function<std::unique_ptr<Machine>(FileServices& files, std::string& error)> openScreen;
};

// Runs the form `line` asks for and returns the exit status.
int RunForm(const CommandLine& line, const ProgramHost& host);

}  // namespace quirefold

#endif  // QUIREFOLD_PROGRAM_H_
