// The program started with its standard input, output or error closed: none of its own files
// takes their numbers, so reading a closed standard input or writing a closed standard output
// fails at once, as the closed descriptor would, and nothing hangs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_util.h"

namespace quirefold::testing {
namespace {

std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + "\r\n";
  return text;
}

TEST(ClosedStreamsTest, AClosedStreamIsNeverOneOfTheProgramsOwnFiles) {
  TempDir dir;
  WriteHostFile(dir / "src.txt", Lines(1, 130));
  const struct {
    const char* arguments;  // redirections included
    int status;
    const char* err;  // on standard error where it is open ("" where it is closed)
    const char* out;  // on standard output, likewise
    bool pages;       // the pages of src.txt written as P
  } cases[] = {
      // A closed standard input as the source: a clear error at once, not a read of a pipe
      // that never ends.
      {"- P <&-", 1, "quirefold: -: Bad file descriptor\n", "", false},
      // Standard output closed: the listing is a write error, whatever else is closed, and the
      // run ends at its first line, page 68 as it was (not there).
      {"-v src.txt P <&- >&- 2>&-", 1, "", "", false},
      {"-v src.txt P >&-", 1, "quirefold: write error: Bad file descriptor\n", "", false},
      {"src.txt P <&- >&- 2>&-", 0, "", "", true},
      {"-v src.txt P <&-", 0, "",
       "P001.ASC: lines 1-59\nP002.ASC: lines 60-119\n"
       "P068.ASC: lines 120-130\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* name : {"P001.ASC", "P002.ASC", "P068.ASC", "out", "err"}) {
      std::remove((dir / name).c_str());
    }
    // `timeout` ends a run that hangs; the case's redirections come last, after those to the
    // files.
    const std::string line = "cd '" + dir.path() + "' && timeout 10 sh -c 'exec \"" +
                             QUIREFOLD_BINARY + "\" " + c.arguments + "' >out 2>err";
    const int raw = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), c.status);
    EXPECT_EQ(ReadHostFile(dir / "out").value_or("?"), c.out);
    const std::string err = ReadHostFile(dir / "err").value_or("?");
    if (*c.err == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(err.ends_with(c.err)) << err;
    }
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC").has_value(), c.pages);
    if (c.pages) {
      EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), Lines(120, 130));
    }
  }
}

}  // namespace
}  // namespace quirefold::testing
