// `quirefold SOURCE PREFIX`: the command-line form put together, the formatter on a machine
// without a screen, for scripts.
#ifndef QUIREFOLD_BATCH_COMMAND_H_
#define QUIREFOLD_BATCH_COMMAND_H_

#include <string>

#include "dos_files/file_services.h"
#include "formatter/source_reader.h"

namespace quirefold {

// What the command line asks of one run without the screen: its settings, as one value.
struct BatchRequest {
  std::string source;    // a host path as given, or "-" for standard input
  std::string prefix;    // as given; upper-cased for the page names
  bool verbose = false;  // one line on standard output per page file written
  // The file services to run on (not null): the host's, as the program runs, or a test's.
  // Relative names are theirs to resolve (the host's from the working directory).
  FileServices* files = nullptr;
  LineEnds lineEnds = LineEnds::kDos;  // kUnix with --lf
};

// Cuts the source into page files. Returns the exit status: 0 done, 1 a failure (the stop
// report's line and "quirefold: NAME: reason" on standard error; memory run out, "Out of string
// space"; an unexpected exception, "quirefold: internal error: WHAT"), 128 + n when signal n
// (with the handlers of InstallEndingSignals) ended the run at a step boundary: every file closed
// with whole lines and on the disk, then "quirefold: ended by SIGNAME" on standard error. Page 68
// is put back as it was, where the end owes that, before anything is told; a put-back that fails
// adds its line, and makes a run that would have ended with 0 end with 1. A source read by the
// DOS rule that held LF bytes and no CR gets a hint at --lf on standard error; the status stays
// 0.
int RunBatchCommand(const BatchRequest& request);

}  // namespace quirefold

#endif  // QUIREFOLD_BATCH_COMMAND_H_
