// The box for a source that cannot be opened, seen in whole runs.
#include "run_cycle/error_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "run_cycle/run_test_util.h"

namespace quirefold {
namespace {

using testing::kYellowRed;
using testing::Lines;
using testing::RunTest;
using testing::ScreenShot;
using testing::WatchingMachine;

class ErrorBoxTest : public RunTest {};

// Any cell of the box's area in the box colours: nothing else on the screen is yellow on red.
bool BoxShows(const ScreenShot& shot) {
  for (int row = 12; row <= 18; ++row) {
    for (int column = 19; column <= 61; ++column) {
      if (shot.AttrAt(row, column) == kYellowRed) return true;
    }
  }
  return false;
}

void ExpectFullBox(const ScreenShot& shot) {
  EXPECT_EQ(shot.CharAt(12, 19), 201);
  EXPECT_EQ(shot.CharAt(12, 61), 187);
  EXPECT_EQ(shot.CharAt(18, 19), 200);
  EXPECT_EQ(shot.CharAt(18, 61), 188);
  EXPECT_EQ(shot.CharAt(12, 40), 205);
  EXPECT_EQ(shot.CharAt(15, 19), 186);
  EXPECT_EQ(shot.RowText(13, 20, 60), std::string(17, ' ') + "!ERROR!" + std::string(17, ' '));
  EXPECT_EQ(shot.RowText(14, 31, 50), "Path name not found!");
  EXPECT_EQ(shot.RowText(15, 35, 46), "Try Again...");
  EXPECT_EQ(shot.RowText(16, 20, 60), std::string(41, ' '));
  EXPECT_EQ(shot.RowText(17, 31, 49), "<Any Key Continues>");
  for (int row = 12; row <= 18; ++row) {
    for (int column = 19; column <= 61; ++column) {
      ASSERT_EQ(shot.AttrAt(row, column), kYellowRed) << row << "," << column;
    }
  }
}

TEST_F(ErrorBoxTest, ShownForEachUnopenableSourceAndTheScreenRestoredExactly) {
  std::filesystem::create_directory(dir / "letters");
  // A missing file, a missing directory, a directory's name; each box closed by a special key.
  TypeLine("missing.txt");
  TypeLine("ltr");
  machine.Type(pc_key::kRight);
  TypeLine("nodir\\offer.txt");
  TypeLine("ltr");
  machine.Type(pc_key::kF1);
  TypeLine("letters");
  TypeLine("ltr");
  machine.Type("q");
  std::vector<ScreenShot> shots;
  machine.onCheckPoint = [&](WatchingMachine& m) { shots.emplace_back(m); };
  RunToWait();

  // Each stretch of step boundaries with the box on the screen: the screen just after it must
  // equal the screen just before it, cell for cell.
  int boxes = 0;
  for (std::size_t i = 1; i < shots.size(); ++i) {
    if (!BoxShows(shots[i]) || BoxShows(shots[i - 1])) continue;
    std::size_t end = i;
    while (end < shots.size() && BoxShows(shots[end])) ++end;
    ASSERT_LT(end, shots.size());
    ++boxes;
    SCOPED_TRACE(boxes);
    ExpectFullBox(shots[end - 1]);  // as it stands while the key is awaited
    EXPECT_EQ(shots[end].cells, shots[i - 1].cells);
    // Under the box: the search display, the prompt panel's border and shadow, the block.
    EXPECT_EQ(shots[end].RowText(9, 6, 21), "Searching File: ");
    EXPECT_EQ(shots[end].CharAt(12, 40), 196);
    EXPECT_EQ(shots[end].AttrAt(13, 40), 0);
  }
  EXPECT_EQ(boxes, 3);

  // Back at the prompts with empty fields; no file was made.
  EXPECT_EQ(machine.RowText(10, 6, 45), std::string(40, ' '));
  EXPECT_EQ(machine.CursorRow(), 10);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_FALSE(machine.BlinkEnabled());
  EXPECT_FALSE(Page("LTR068.ASC"));
}

TEST_F(ErrorBoxTest, AMousePressDoesNotCloseIt) {
  TypeLine("missing.txt");
  TypeLine("ltr");
  machine.AddMousePress(0);
  machine.AddMousePress(1);
  RunToWait();  // still waiting for a key, the box on the screen
  ExpectFullBox(ScreenShot(machine));
}

TEST_F(ErrorBoxTest, F10WhileItWaitsEndsWithTheBoxOnTheScreen) {
  TypeLine("missing.txt");
  TypeLine("ltr");
  machine.Type(pc_key::kF10);
  machine.Type(pc_key::kEsc);

  EXPECT_EQ(Run().status, 0);
  ExpectFullBox(ScreenShot(machine));
}

}  // namespace
}  // namespace quirefold
