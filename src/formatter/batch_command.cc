#include "formatter/batch_command.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "formatter/formatter.h"
#include "formatter/page_files.h"
#include "formatter/tail_page.h"
#include "screen_kit/platform/headless_platform.h"
#include "screen_kit/platform/host_text.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// --verbose: "NAME: lines FIRST-LAST" (or "line N", "no lines") for each page file written.
void PrintPageWritten(const Text& name, int32_t firstLine, int32_t lastLine) {
  std::string line = QuoteFileName(name) + ": ";
  if (firstLine > lastLine) {
    line += "no lines";
  } else if (firstLine == lastLine) {
    line += "line " + std::to_string(firstLine);
  } else {
    line += "lines " + std::to_string(firstLine) + "-" + std::to_string(lastLine);
  }
  Print(stdout, line + "\n");
}

// --verbose: page 68 waits for another run; told at once, since the wait may be long.
void PrintPageWaiting(const Text& name) {
  Print(stdout, QuoteFileName(name) + ": waiting for another run\n");
  std::fflush(stdout);
}

}  // namespace

int RunBatchCommand(const BatchRequest& request) {
  // The same formatter on a machine without a screen.
  HeadlessMachine machine(*request.files);
  machine.redirected = true;
  // Nothing to watch: no keyboard, and the signals keep their usual effect.
  machine.seesEveryCheckPoint = false;
  SetMachine(&machine);
  SourceFromStandardInput = request.source == "-";
  ShowLineCount = false;  // no one sees this machine's screen
  ReportPageWritten = request.verbose ? &PrintPageWritten : nullptr;
  ReportPageWaiting = request.verbose ? &PrintPageWaiting : nullptr;
  int status = 0;
  try {
    ResetFormatterState();
    SourcePath = request.source;  // looked up exactly first, so a host path keeps its meaning
    FilePrefix = UpperCase(request.prefix);
    RecreateLineStore();
    FormatSource();
    WriteStandardError(LfWithoutCrHints());
    // A signal after the last step boundary still ends the run as a signal does.
    ThrowIfEnding();
  } catch (const ProgramExit& exit) {
    // Closed with what was written and on the disk before anything is told.
    machine.Files().CloseAll();
    machine.Files().CommitAll();
    WriteStandardError(exit.report);
    if (!exit.hostLine.empty()) WriteStandardError(exit.hostLine + "\n");
    status = exit.status;
  } catch (const std::bad_alloc&) {
    // The formatter reports its own; this is memory running out around it.
    machine.Files().PutBackAppends();
    machine.Files().CloseAll();
    WriteStandardError("Out of string space\n");
    status = 1;
  }
  ResetFormatterState();
  ReportPageWritten = nullptr;
  ReportPageWaiting = nullptr;
  SourceFromStandardInput = false;
  ShowLineCount = true;
  SetMachine(nullptr);
  return status;
}

}  // namespace quirefold
