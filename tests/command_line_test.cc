// The command line as parsed, with the parser's own words for what getopt_long refuses (as the
// Windows program words them): the GNU C library's, which the usage cases hold.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_cases.h"

namespace quirefold {
namespace {

// Builds an argument array as main would get it: the program's name first and counted, a null
// pointer last and not counted. The pointers are taken after the insert, which moves the strings,
// and they reach into this function's own copy, so they are good only until it returns.
CommandLine Parse(std::vector<std::string> arguments, OptionMessages messages) {
  arguments.insert(arguments.begin(), "quirefold.exe");
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(arguments.size()), pointers.data(), messages);
}

TEST(CommandLineTest, TheParsersOwnWordsAreTheCLibrarys) {
  for (const testing::UsageCase& c : testing::UsageCases()) {
    const CommandLine line = Parse(c.arguments, OptionMessages::kOwn);
    EXPECT_EQ(line.form, CommandLine::Form::kUsageError) << c.first;
    // The problem comes without the program's name: "PREFIX is empty" is compared as "quirefold:
    // PREFIX is empty".
    EXPECT_EQ("quirefold: " + line.problem, c.first);
  }
}

TEST(CommandLineTest, WhatGetoptLongTakesIsTakenTheSameWithTheParsersOwnWords) {
  using Form = CommandLine::Form;
  // An abbreviation is taken when it fits a single option, so --vers gives the version where --ver
  // is ambiguous. Help or version wins over a bad option that comes after it. A lone - is an
  // operand, and so is everything after --.
  const struct {
    std::vector<std::string> arguments;
    Form form;
  } cases[] = {
      {{}, Form::kScreen},
      {{"--lf"}, Form::kScreen},
      {{"--help", "--bogus"}, Form::kHelp},
      {{"--he"}, Form::kHelp},
      {{"--vers", "-x"}, Form::kVersion},
      {{"-vv", "a", "b"}, Form::kPages},
      {{"a", "--verb", "b", "--lf"}, Form::kPages},
      {{"--", "-x", "--bogus"}, Form::kPages},
      {{"-", "p"}, Form::kPages},
  };
  for (const auto& c : cases) {
    for (OptionMessages messages : {OptionMessages::kCLibrary, OptionMessages::kOwn}) {
      const CommandLine line = Parse(c.arguments, messages);
      EXPECT_EQ(line.form, c.form) << c.arguments.size() << " arguments";
      EXPECT_EQ(line.problem, "");
    }
  }
  const CommandLine line = Parse({"a", "--verb", "b", "--lf"}, OptionMessages::kOwn);
  EXPECT_EQ(line.source, "a");
  EXPECT_EQ(line.prefix, "b");
  EXPECT_TRUE(line.verbose);
  EXPECT_TRUE(line.lfLineEnds);
}

}  // namespace
}  // namespace quirefold
