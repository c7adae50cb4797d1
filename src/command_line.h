// The command line of both forms, parsed as coreutils parse theirs: getopt_long, options
// anywhere among the operands, "--" ends them.
#ifndef QUIREFOLD_COMMAND_LINE_H_
#define QUIREFOLD_COMMAND_LINE_H_

#include <string>

namespace quirefold {

inline constexpr int kUsageStatus = 2;

struct CommandLine {
  enum class Form { kScreen, kPages, kHelp, kVersion, kUsageError };
  Form form = Form::kScreen;
  bool lfLineEnds = false;  // --lf
  bool verbose = false;     // -v, --verbose
  std::string source;       // kPages: SOURCE as given ("-" is standard input)
  std::string prefix;       // kPages: PREFIX as given
  // kUsageError: what was wrong; empty when getopt_long has said it on standard error already.
  std::string problem;
};

// Who tells what is wrong with an option: getopt_long itself, on standard error (in the user's
// language, where the C library has it), or the parser, in `problem`, with the GNU C library's
// English words: for a C library whose getopt_long words its messages otherwise. The arguments
// are then the PC's bytes, and the option's text in a message is shown in glyphs.
enum class OptionMessages { kCLibrary, kOwn };

// What the arguments ask for. No operand is the full-screen program, SOURCE and PREFIX the
// command-line form; --help and --version act where they stand, as in coreutils.
CommandLine ParseCommandLine(int argc, char** argv,
                             OptionMessages messages = OptionMessages::kCLibrary);

// --help and --version on standard output; 0, or 1 when the output could not be written.
int PrintHelp();
int PrintVersion();
// "quirefold: PROBLEM" (unless getopt_long said it) and where to find help, on standard error;
// returns kUsageStatus.
int ReportUsageError(const std::string& problem);

// Flushes and closes standard output as coreutils do on the way out: a write that failed, now
// or before, is told ("quirefold: write error: ...") and gives false.
bool CloseStandardOutput();

}  // namespace quirefold

#endif  // QUIREFOLD_COMMAND_LINE_H_
