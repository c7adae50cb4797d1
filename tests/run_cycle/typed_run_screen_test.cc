// The screen after a whole typed run, as tests/fixtures/typed_run_screen.txt keeps it: the
// screen the Windows program's console is compared with, cell for cell, in the console tests
// under wine. QUIREFOLD_WRITE_FIXTURES=1 writes the fixture anew from this run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_cycle/run_test_util.h"
#include "screen_fixture.h"

namespace quirefold::testing {
namespace {

class TypedRunScreenTest : public RunTest {};

TEST_F(TypedRunScreenTest, TheScreenAtTheQuestionIsTheFixtures) {
  std::filesystem::create_directory(dir / "IN");
  WriteHostFile(dir / "IN/LETTERS.TXT", Lines(1, kTypedRunLines));
  TypeLine(kTypedRunPath);
  TypeLine(kTypedRunPrefix);
  RunToWait();
  EXPECT_EQ(machine.RowText(24, 2, 29), "Process another file? Yes No");
  EXPECT_EQ(Page("PG001.ASC"), Lines(1, 59));
  EXPECT_EQ(Page("PG068.ASC"), Lines(120, kTypedRunLines));

  const std::string path = std::string(QUIREFOLD_FIXTURES_DIR) + "/" + kTypedRunFixture;
  const std::vector<uint8_t> cells = machine.ScreenCells();
  if (const char* write = std::getenv("QUIREFOLD_WRITE_FIXTURES"); write && *write == '1') {
    WriteHostFile(path, ScreenFixtureText(cells));
  }
  const std::optional<std::string> text = ReadHostFile(path);
  ASSERT_TRUE(text) << path;
  const std::optional<std::vector<uint8_t>> want = ScreenFixtureCells(*text);
  ASSERT_TRUE(want) << path << " holds no whole screen";
  EXPECT_EQ(ScreenCellDifference(*want, cells), "");
}

}  // namespace
}  // namespace quirefold::testing
