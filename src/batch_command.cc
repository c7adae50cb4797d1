#include "batch_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "formatter/formatter.h"
#include "formatter/tail_page.h"
#include "screen_kit/platform/headless_platform.h"
#include "screen_kit/platform/host_text.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {

namespace {

void Print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// A listing line is out at once: one that cannot be written ends the run as a failure, before
// page 68 is kept (its line comes before its append commits), so that the status still tells.
// The write error is told here; what standard output still holds is dropped, so that its close
// does not tell it again.
void FlushListing() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
  const int error = errno;
  std::clearerr(stdout);
  throw ProgramExit{
      1, "",
      "quirefold: write error" + (error != 0 ? ": " + std::string(std::strerror(error)) : "")};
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
  FlushListing();
}

// --verbose: page 68 waits for another run; told at once, since the wait may be long.
void PrintPageWaiting(const Text& name) {
  Print(stdout, QuoteFileName(name) + ": waiting for another run\n");
  FlushListing();
}

FormatSettings SettingsOf(const BatchRequest& request) {
  FormatSettings settings;
  settings.lineEnds = request.lineEnds;
  settings.fromStandardInput = request.source == "-";
  settings.showCount = false;  // no one sees this machine's screen
  if (request.verbose) {
    settings.pageWritten = &PrintPageWritten;
    settings.pageWaiting = &PrintPageWaiting;
  }
  return settings;
}

}  // namespace

int RunBatchCommand(const BatchRequest& request) {
  // The same formatter on a machine without a screen or a keyboard.
  HeadlessMachine machine(*request.files);
  const MachineInUse inUse(machine);
  const FormatSettings settings = SettingsOf(request);
  ProgramExit ending;
  RunEnd end = RunEnd::kQuit;
  try {
    ResetFormatterState();
    SourcePath = request.source;  // looked up exactly first, so a host path keeps its meaning
    FilePrefix = UpperCase(request.prefix);
    RecreateLineStore();
    FormatSource(settings);
    WriteStandardError(LfWithoutCrHints());
    // A signal after the last step boundary still ends the run as a signal does.
    ThrowIfEnding();
  } catch (const ProgramExit& exit) {
    ending = exit;
    end = EndOfStatus(exit.status);
  } catch (const std::bad_alloc&) {
    // The formatter reports its own; this is memory running out around it.
    ending = ProgramExit{1, "Out of string space\n"};
    end = RunEnd::kFailure;
  } catch (const std::exception& failure) {
    ending = ProgramExit{1, "", "quirefold: internal error: " + Cp437ToHostText(failure.what())};
    end = RunEnd::kFailure;
  }
  // Page 68 as the end leaves it, and every file closed with what was written and on the disk,
  // before anything is told.
  CloseFilesAtEnd(ending, end);
  // A signal that came once page 68 was committed finds the pages complete: the run is done.
  if (end == RunEnd::kSignal && TailCommitted()) {
    ending.status = 0;
    ending.hostLine =
        "quirefold: " + SignalName(EndingSignal()) + " came once the pages were complete";
  }
  WriteStandardError(PutBackNotes());
  WriteStandardError(ending.report);
  if (!ending.hostLine.empty()) WriteStandardError(ending.hostLine + "\n");
  ResetFormatterState();
  return ending.status;
}

}  // namespace quirefold
