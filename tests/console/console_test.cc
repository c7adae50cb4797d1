/*
 * Checks the console's start-up, cursor calls, screen clearing and message list by their effects
 * on the test machine: its rows, attributes and cursor are read back after each call. Rows and
 * columns count from 1, on a screen of 25 by 80. The start-up tests also pass a callback that
 * counts its runs.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "screen_kit/output.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::ExpectProgramExit;

// Shared by the tests of this file, so a test that checks it sets it to 0 first.
int resets = 0;
void CountReset() {
  ++resets;
}

class ConsoleTest : public testing::MachineTest {};

TEST_F(ConsoleTest, StartUpClearsTheScreenAndHidesTheCursorAtRow23) {
  // Something must be on the screen beforehand, or the check of row 5 would pass without any
  // clearing.
  PrintAt("left over", 5, 5, 0x1F, 0, 0);
  resets = 0;
  StartConsole(&CountReset);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(CurrentQuitKey().armed);
  EXPECT_EQ(CurrentQuitKey().handler, nullptr);
  EXPECT_EQ(machine.RowText(5), std::string(80, ' '));
  for (int row : {1, 13, 25}) EXPECT_EQ(machine.AttrAt(row, 80), 0x07);
  EXPECT_EQ(machine.CursorRow(), 23);
  EXPECT_EQ(machine.CursorColumn(), 1);
  EXPECT_FALSE(machine.CursorVisible());
}

TEST_F(ConsoleTest, StartUpRefusesDosOlderThan2Point10) {
  // The major version is in the high byte and the minor in the low one, in binary: 0x0209 is 2.09,
  // and 0x020A below is 2.10, the first accepted.
  machine.dosVersion = 0x0209;
  resets = 0;
  const ProgramExit exit = ExpectProgramExit([] { StartConsole(&CountReset); });
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.report, "Requires DOS 2.10 or later\n");
  // The version is checked before the reset callback runs, so a refused start leaves it uncalled.
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(machine.RowText(1, 1, 26), "Requires DOS 2.10 or later");

  machine.dosVersion = 0x020A;
  StartConsole(&CountReset);
  EXPECT_EQ(resets, 1);
}

TEST_F(ConsoleTest, SetCursorLeavesOmittedPartsAlone) {
  SetCursor(10, 6, 1);
  EXPECT_EQ(machine.CursorRow(), 10);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_TRUE(machine.CursorVisible());
  SetCursor(std::nullopt, std::nullopt, 0);
  EXPECT_EQ(machine.CursorRow(), 10);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_FALSE(machine.CursorVisible());
  SetCursor(11, std::nullopt);
  EXPECT_EQ(machine.CursorRow(), 11);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_FALSE(machine.CursorVisible());
  // The shape's lines survive hiding and showing.
  SetCursor(std::nullopt, std::nullopt, 1);
  EXPECT_EQ(machine.bios.cursorShape, 0x0607);
}

TEST_F(ConsoleTest, ClearScreenKeepsTheCursorsVisibility) {
  SetCursor(5, 5, 0);
  ClearScreen();
  EXPECT_EQ(machine.CursorRow(), 1);
  EXPECT_EQ(machine.CursorColumn(), 1);
  EXPECT_FALSE(machine.CursorVisible());
}

TEST_F(ConsoleTest, MessageListReadsTheSameFiveEntriesAfterEachRewind) {
  const Text expected[] = {
      Text(17, ' ') + "!ERROR!",
      Text(11, ' ') + "Path name not found!",
      Text(15, ' ') + "Try Again...",
      "",
      Text(11, ' ') + "<Any Key Continues>",
  };
  for (int round = 0; round < 2; ++round) {
    RewindMessages();
    for (const Text& entry : expected) {
      // Without old text to replace, the fourth entry, which is empty, could not be told from a
      // call that stored nothing.
      Text text = "stale";
      NextMessage(text);
      EXPECT_EQ(text, entry);
    }
  }
  Text past_the_end = "stale";
  NextMessage(past_the_end);
  EXPECT_EQ(past_the_end, "");
}

}  // namespace
}  // namespace quirefold
