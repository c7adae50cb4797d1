// `quirefold SOURCE PREFIX`: the formatter without the screen, for scripts.
#ifndef QUIREFOLD_FORMATTER_BATCH_COMMAND_H_
#define QUIREFOLD_FORMATTER_BATCH_COMMAND_H_

namespace quirefold {

// Handles a command line with arguments (--help, --version, SOURCE PREFIX). Returns the exit
// status: 0 done, 1 a failure (reported on standard error), 2 a usage error.
int RunBatchCommand(int argc, char** argv);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_BATCH_COMMAND_H_
