// quirefold: with SOURCE and PREFIX the command-line formatter, without them the full-screen
// program on the terminal; the command line (command_line.h) says which.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "command_line.h"
#include "dos_files/host_files.h"
#include "formatter/batch_command.h"
#include "formatter/formatter.h"
#include "run_cycle/run_cycle.h"
#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/ncursesw_platform.h"
#include "screen_kit/platform/ncursesw_signals.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/posix_signals.h"
#include "screen_kit/platform/run_ending.h"

namespace {

using namespace quirefold;

int RunScreenProgram() {
  InstallSignalHandlers();
  std::string error;
  std::unique_ptr<Machine> machine = OpenTerminalMachine(error);
  if (machine == nullptr) {
    std::fprintf(stderr, "quirefold: %s\n", error.c_str());
    return 1;
  }
  ProgramExit ending;
  std::string failure;
  try {
    ending = RunProgram(*machine);
  } catch (const ProgramExit& exit) {
    ending = exit;
  } catch (const std::exception& e) {
    failure = e.what();
    ending.status = 1;
  }
  SetMachine(nullptr);
  machine.reset();  // the terminal as it was found, before anything is written to it

  // Sources with Unix line ends read by the DOS rule, told as the command-line form tells them.
  std::fputs(LfWithoutCrHints().c_str(), stderr);
  // The stop report again, readable in the shell; its bytes are the PC's, so show their glyphs.
  // The failure's own line is the host's text already.
  const bool utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  if (!ending.report.empty()) {
    std::string text = Cp437ToDisplayText(ending.report, utf8);
    if (text.back() != '\n') text += '\n';
    std::fputs(text.c_str(), stderr);
  }
  if (!ending.hostLine.empty()) std::fprintf(stderr, "%s\n", ending.hostLine.c_str());
  if (!failure.empty()) {
    std::fprintf(stderr, "quirefold: internal error: %s\n",
                 Cp437ToDisplayText(failure, utf8).c_str());
  }
  return ending.status;
}

}  // namespace

int main(int argc, char** argv) {
  // The host's reasons (strerror) and the option parser's messages in the user's language.
  std::setlocale(LC_ALL, "");
  // A write to a closed pipe (quirefold --help | true) fails as a write error, in every form.
  IgnoreBrokenPipes();
  const CommandLine line = ParseCommandLine(argc, argv);
  SourceLineEnds = line.lfLineEnds ? LineEnds::kUnix : LineEnds::kDos;
  switch (line.form) {
    case CommandLine::Form::kHelp: return PrintHelp();
    case CommandLine::Form::kVersion: return PrintVersion();
    case CommandLine::Form::kUsageError: return ReportUsageError(line.problem);
    case CommandLine::Form::kPages: {
      // SIGINT, SIGTERM and the other ending signals stop the run at a step boundary.
      InstallEndingSignals(SignalForm::kCommandLine);
      // The host's files, relative names from the working directory.
      HostFiles files(".");
      const int status =
          RunBatchCommand(BatchRequest{line.source, line.prefix, line.verbose, &files});
      // The --verbose lines must have reached standard output for a run to count as done.
      const bool written = CloseStandardOutput();
      return status == 0 && !written ? 1 : status;
    }
    case CommandLine::Form::kScreen: break;
  }
  return RunScreenProgram();
}
