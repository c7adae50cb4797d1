// `quirefold SOURCE PREFIX`: the formatter without the screen, for scripts.
#ifndef QUIREFOLD_FORMATTER_BATCH_COMMAND_H_
#define QUIREFOLD_FORMATTER_BATCH_COMMAND_H_

#include <string>

namespace quirefold {

// What the command line asks of one run without the screen. The reading rule is SourceLineEnds,
// which the command line sets for both forms.
struct BatchRequest {
  std::string source;    // a host path as given, or "-" for standard input
  std::string prefix;    // as given; upper-cased for the page names
  bool verbose = false;  // one line on standard output per page file written
};

// Cuts the source into page files. Returns the exit status: 0 done, 1 a failure (the stop
// report's line and "quirefold: NAME: reason" on standard error). A source read by the DOS rule
// that held LF bytes and no CR gets a hint at --lf on standard error; the status stays 0.
int RunBatchCommand(const BatchRequest& request);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_BATCH_COMMAND_H_
