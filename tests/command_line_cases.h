// The command lines that are usage errors, each with the first line it gets on standard error:
// the same on every host (the GNU C library's words for what getopt_long refuses).
#ifndef QUIREFOLD_TESTS_COMMAND_LINE_CASES_H_
#define QUIREFOLD_TESTS_COMMAND_LINE_CASES_H_

#include <string>
#include <vector>

namespace quirefold::testing {

struct UsageCase {
  std::vector<std::string> arguments;
  const char* first;  // the first line on standard error
};

inline const std::vector<UsageCase>& UsageCases() {
  static const std::vector<UsageCase> cases = {
      {{"only-one"}, "quirefold: missing PREFIX after 'only-one'"},
      {{"a", "b", "c"}, "quirefold: extra operand 'c'"},
      {{"a", "b", "c d"}, "quirefold: extra operand 'c d'"},
      {{"--bogus", "x", "y"}, "quirefold: unrecognized option '--bogus'"},
      {{"-x", "a", "b"}, "quirefold: invalid option -- 'x'"},
      {{"-vx", "a", "b"}, "quirefold: invalid option -- 'x'"},
      {{"--lf=yes", "a", "b"}, "quirefold: option '--lf' doesn't allow an argument"},
      {{"--ver"}, "quirefold: option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      {{"a", "--bogus", "--help"}, "quirefold: unrecognized option '--bogus'"},
      {{"-v"}, "quirefold: --verbose needs SOURCE and PREFIX"},
      {{"--lf", "--verbose"}, "quirefold: --verbose needs SOURCE and PREFIX"},
      {{"", "p"}, "quirefold: SOURCE is empty"},
      {{"a", ""}, "quirefold: PREFIX is empty"},
  };
  return cases;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_COMMAND_LINE_CASES_H_
