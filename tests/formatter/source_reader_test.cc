#include "formatter/source_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatter/formatter.h"
#include "formatter/line_text.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

class SourceReaderTest : public MachineTest {
 protected:
  SourceReaderTest() { ResetFormatterState(); }

  std::vector<std::string> ReadAll(const std::string& bytes, LineEnds rule = LineEnds::kDos) {
    WriteHostFile(dir / "SRC.TXT", bytes);
    SourceReader reader;
    OpenSource(reader, "SRC.TXT", rule, false);
    std::vector<std::string> lines;
    while (!SourceAtEnd(reader)) lines.push_back(ReadLineText(reader));
    EXPECT_TRUE(SourceAtEnd(reader)) << "the end stays the end";
    lfWithoutCr = LfWithoutCr(reader);
    return lines;
  }

  bool lfWithoutCr = false;
};

TEST_F(SourceReaderTest, LineReadingRule) {
  using Lines = std::vector<std::string>;
  using namespace std::string_literals;
  const std::string kBig(64 * 1024 - 1, 'x');  // puts the next byte at the read-ahead's edge
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {""s, {}},
      {"\x1A"
       "ABC\r\n"s,
       {}},
      {"A\r\nB"s, {"A", "B"}},
      {"A\rB\r\n"s, {"A", "B"}},
      {"A\nB\r\n"s, {"A\nB"}},
      {"A\n\rB\r\n"s, {"A\n\rB"}},
      {"A\r\n\r\n"s, {"A", ""}},
      {"A\r\n\x1A"
       "B\r\nC"s,
       {"A"}},
      {"A\x00"
       "B\r\n"s,
       {"AB"}},
      {"A\rC\x1A"s, {"A", "C"}},
      {"A\r\r\nB"s, {"A", "", "B"}},        // a lone CR before a CR LF
      {"\r\nA"s, {"", "A"}},                // CR LF at the very start
      {"A\n\n\rB\rC"s, {"A\n\n\rB", "C"}},  // a run of LFs, then a CR that is kept
      {"A\n\r\rB"s, {"A\n\r", "B"}},        // only the CR right after the LFs is kept
      {"A\n\r\nB\r"s, {"A\n\r\nB"}},        // the LF after a kept CR starts a new run
      {"A\n\0\rB"s, {"A\n", "B"}},          // a NUL stands between the LF and the CR
      {"\n\rA\r"s, {"\n\rA"}},
      {"A\r\0\nB"s, {"A", "\nB"}},  // the LF is not right after the CR
      {"A\r"s, {"A"}},
      {"\0\0"s, {""}},
      {"\tx \xB3\xFF\r\n"s, {"\tx \xB3\xFF"}},
      {kBig + "\r\nB", {kBig, "B"}},  // CR last in the read-ahead, LF first in the next
      {kBig + "\n\rB\r", {kBig + "\n\rB"}},
      {kBig + "A\r\nB", {kBig + "A", "B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << "source bytes: " << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(SourceReaderTest, UnixLineEnds) {
  using Lines = std::vector<std::string>;
  using namespace std::string_literals;
  const std::string kBig(64 * 1024 - 1, 'x');  // puts the next byte at the read-ahead's edge
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {""s, {}},
      {"A\nB"s, {"A", "B"}},
      {"A\r\nB\r\n"s, {"A", "B"}},
      {"A\rB\r"s, {"A", "B"}},
      {"A\n\rB"s, {"A", "", "B"}},  // LF CR is two line ends
      {"A\n\nB\n"s, {"A", "", "B"}},
      {"A\r\r\nB"s, {"A", "", "B"}},
      {"A\n\r\nB"s, {"A", "", "B"}},
      {"\nA"s, {"", "A"}},
      {"A\0B\n\0\n"s, {"AB", ""}},  // NUL dropped, yet it makes the second line
      {"A\nB\x1A\nC\n"s, {"A", "B"}},
      {"A\n\x1A"s, {"A"}},
      {"\tx \xB3\xFF\n"s, {"\tx \xB3\xFF"}},
      {kBig + "\r\nB", {kBig, "B"}},  // CR last in the read-ahead, LF first in the next
      {kBig + "\nB", {kBig, "B"}},
      {kBig + "\n\rB", {kBig, "", "B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, LineEnds::kUnix), c.lines)
        << "source bytes: " << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(SourceReaderTest, TellsAFileOfLfsWithoutCr) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    bool lfWithoutCr;
  } cases[] = {
      {"A\nB\n"s, true},
      {"A\nB"s, true},
      {"A\r\nB\n"s, false},  // one CR is enough
      {"A\nB\rC"s, false},
      {"A\n\rB"s, false},
      {"AB"s, false},
      {""s, false},
      {"A\x1A\n"s, false},      // nothing after the Ctrl-Z is read
      {"A\nB\x1A\r\n"s, true},  // nor the CR after it
      {std::string(70000, 'x') + "\n", true},
  };
  for (const auto& c : cases) {
    for (LineEnds rule : {LineEnds::kDos, LineEnds::kUnix}) {
      ReadAll(c.bytes, rule);
      EXPECT_EQ(lfWithoutCr, c.lfWithoutCr)
          << ::testing::PrintToString(c.bytes) << (rule == LineEnds::kUnix ? " (Unix)" : "");
    }
  }
}

}  // namespace
}  // namespace quirefold::testing
