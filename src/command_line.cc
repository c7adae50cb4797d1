#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/stop_report.h"
#include "screen_kit/platform/host_text.h"

namespace quirefold {

namespace {

constexpr std::string_view kHelp =
    "Usage: quirefold [--lf]                     the full-screen program\n"
    "  or:  quirefold [--lf] [-v] SOURCE PREFIX  the same pages without the screen\n"
    "  or:  quirefold --help | --version\n"
    "\n"
    "Cuts SOURCE into PREFIX001.ASC, PREFIX002.ASC, ...: page 1 holds lines 1-59,\n"
    "each later page 60 lines; the lines after the last full page (all lines after\n"
    "line 4019 of a long source) are appended to PREFIX068.ASC. PREFIX is\n"
    "upper-cased and may name a directory. SOURCE - reads standard input.\n"
    "\n"
    "A line ends at CR or CR LF; an LF on its own, and a CR right after it, stay in\n"
    "the line. NUL bytes are dropped; Ctrl-Z ends the file.\n"
    "\n"
    "      --lf         LF, CR LF and a lone CR each end a line (LF CR is two ends)\n"
    "  -v, --verbose    name each page file written, with its lines, on standard\n"
    "                   output\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "      --           end of the options: what follows is SOURCE and PREFIX\n"
    "\n"
    "Exit status: 0 done, 1 a failure (told on standard error), 2 a usage error,\n"
    "128 + n when signal n ended the run (SIGINT 130, SIGTERM 143, SIGHUP 129, ...).\n";

constexpr std::string_view kVersion = "quirefold " QUIREFOLD_VERSION "\n";

enum LongOnly { kLfOption = 256, kHelpOption, kVersionOption };

constexpr option kOptions[] = {
    {"lf", no_argument, nullptr, kLfOption},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// An operand as coreutils name one in a message: always between quotes.
std::string QuotedOperand(std::string_view text) {
  const std::string quoted = QuoteFileName(text);
  return quoted.front() == '\'' || quoted.front() == '$' ? quoted : "'" + quoted + "'";
}

// What getopt_long would say of the first option that it refuses among `arguments` (the
// program's name first), in the GNU C library's words; empty when it refuses none before
// --help, --version or the end of the options.
std::string OptionProblem(const std::vector<char*>& arguments) {
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;  // an operand, or "-"
    if (argument[1] != '-') {
      for (char c : argument.substr(1)) {
        if (c != 'v') return "invalid option -- '" + Cp437ToHostText(std::string(1, c)) + "'";
      }
      continue;
    }
    const std::string_view body = argument.substr(2);
    const std::string_view name = body.substr(0, body.find('='));
    std::vector<const option*> found;
    for (const option& o : kOptions) {
      if (o.name == nullptr) continue;
      const std::string_view full = o.name;
      if (full == name) {
        found.assign(1, &o);
        break;
      }
      if (full.starts_with(name)) found.push_back(&o);
    }
    if (found.empty()) return "unrecognized option '--" + Cp437ToHostText(body) + "'";
    if (found.size() > 1) {
      std::string problem = "option '--" + Cp437ToHostText(body) + "' is ambiguous; possibilities:";
      for (const option* o : found) problem += " '--" + std::string(o->name) + "'";
      return problem;
    }
    if (name.size() < body.size()) {
      return "option '--" + std::string(found[0]->name) + "' doesn't allow an argument";
    }
    if (found[0]->val == kHelpOption || found[0]->val == kVersionOption) break;
  }
  return "";
}

int PrintAndClose(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return CloseStandardOutput() ? 0 : 1;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, OptionMessages messages) {
  CommandLine line;
  // getopt_long names the program by argv[0] in its messages; they say "quirefold:" however the
  // program was started. It reorders this copy, not the caller's arguments.
  static char programName[] = "quirefold";
  std::vector<char*> arguments(argv, argv + argc);
  if (arguments.empty()) arguments.push_back(programName);
  arguments[0] = programName;
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size()) - 1;

  if (messages == OptionMessages::kOwn) {
    line.problem = OptionProblem(arguments);
    if (!line.problem.empty()) {
      line.form = CommandLine::Form::kUsageError;
      return line;
    }
  }
  optind = 0;  // a fresh scan, should the program parse more than once
  opterr = messages == OptionMessages::kCLibrary ? 1 : 0;
  for (;;) {
    const int option = getopt_long(count, arguments.data(), "v", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case kLfOption: line.lfLineEnds = true; break;
      case 'v': line.verbose = true; break;
      case kHelpOption: line.form = CommandLine::Form::kHelp; return line;
      case kVersionOption: line.form = CommandLine::Form::kVersion; return line;
      default:
        // getopt_long said why, or (kOwn) refused what OptionProblem let pass.
        line.form = CommandLine::Form::kUsageError;
        if (messages == OptionMessages::kOwn) line.problem = "invalid option";
        return line;
    }
  }

  const std::vector<std::string> operands(arguments.begin() + optind, arguments.begin() + count);
  line.form = CommandLine::Form::kUsageError;
  if (operands.empty()) {
    if (line.verbose) {
      line.problem = "--verbose needs SOURCE and PREFIX";
    } else {
      line.form = CommandLine::Form::kScreen;
    }
  } else if (operands.size() == 1) {
    line.problem = "missing PREFIX after " + QuotedOperand(operands[0]);
  } else if (operands.size() > 2) {
    line.problem = "extra operand " + QuotedOperand(operands[2]);
  } else if (operands[0].empty()) {
    line.problem = "SOURCE is empty";
  } else if (operands[1].empty()) {
    line.problem = "PREFIX is empty";
  } else {
    line.form = CommandLine::Form::kPages;
    line.source = operands[0];
    line.prefix = operands[1];
  }
  return line;
}

int PrintHelp() {
  return PrintAndClose(kHelp);
}

int PrintVersion() {
  return PrintAndClose(kVersion);
}

int ReportUsageError(const std::string& problem) {
  if (!problem.empty()) WriteStandardError("quirefold: " + problem + "\n");
  WriteStandardError("Try 'quirefold --help' for more information.\n");
  return kUsageStatus;
}

bool CloseStandardOutput() {
  const bool failedBefore = std::ferror(stdout) != 0;
  // What waits in the buffer is written first, so that a failure to write it is told as such;
  // with nothing waiting this writes nothing and cannot fail.
  const bool flushFailed = std::fflush(stdout) != 0;
  const int flushError = errno;
  const bool closeFailed = std::fclose(stdout) != 0;
  const int closeError = errno;
  // A standard output that was closed from the start is no failure when nothing was written:
  // only its close finds the descriptor gone.
  if (!failedBefore && !flushFailed && (!closeFailed || closeError == EBADF)) return true;
  if (flushFailed || closeFailed) {
    WriteStandardError("quirefold: write error: " +
                       std::string(std::strerror(flushFailed ? flushError : closeError)) + "\n");
  } else {
    WriteStandardError("quirefold: write error\n");
  }
  return false;
}

}  // namespace quirefold
