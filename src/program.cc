#include "program.h"

#include <memory>
#include <string>

#include "batch_command.h"
#include "formatter/formatter.h"
#include "formatter/tail_page.h"
#include "run_cycle/run_cycle.h"
#include "screen_kit/platform/host_text.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

int RunScreenForm(const FormatSettings& settings, const ProgramHost& host) {
  const std::unique_ptr<FileServices> files = host.makeFiles();
  std::string error;
  std::unique_ptr<Machine> machine = host.openScreen(*files, error);
  if (machine == nullptr) {
    WriteStandardError("quirefold: " + error + "\n");
    return 1;
  }
  ProgramExit ending;
  {
    const MachineInUse inUse(*machine);
    ending = RunProgram(*machine, settings);
  }
  machine.reset();  // the screen as it was found, before anything is written to it

  // Sources with Unix line ends read by the DOS rule, told as the command-line form tells them.
  WriteStandardError(LfWithoutCrHints());
  WriteStandardError(PutBackNotes());
  // The stop report again, readable in the shell; its bytes are the PC's, so show their glyphs.
  // The failure's own line is the host's text already.
  if (!ending.report.empty()) {
    std::string text = Cp437ToHostText(ending.report);
    if (text.back() != '\n') text += '\n';
    WriteStandardError(text);
  }
  if (!ending.hostLine.empty()) WriteStandardError(ending.hostLine + "\n");
  return ending.status;
}

}  // namespace

int RunForm(const CommandLine& line, const ProgramHost& host) {
  const LineEnds lineEnds = line.lfLineEnds ? LineEnds::kUnix : LineEnds::kDos;
  switch (line.form) {
    case CommandLine::Form::kHelp: return PrintHelp();
    case CommandLine::Form::kVersion: return PrintVersion();
    case CommandLine::Form::kUsageError: return ReportUsageError(line.problem);
    case CommandLine::Form::kPages: {
      // SIGINT, SIGTERM and the other ending signals stop the run at a step boundary.
      host.armCommandLine();
      const std::unique_ptr<FileServices> files = host.makeFiles();
      const int status = RunBatchCommand(
          BatchRequest{line.source, line.prefix, line.verbose, files.get(), lineEnds});
      // The --verbose lines must have reached standard output for a run to count as done.
      const bool written = CloseStandardOutput();
      return status == 0 && !written ? 1 : status;
    }
    case CommandLine::Form::kScreen: break;
  }
  // The full-screen form: the line ends asked for, the count shown, nothing told on the way.
  FormatSettings settings;
  settings.lineEnds = lineEnds;
  return RunScreenForm(settings, host);
}

}  // namespace quirefold
