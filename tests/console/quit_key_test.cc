#include "console/quit_key.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::ExpectProgramExit;
using testing::ScriptExhausted;

constexpr KeyStroke kF10Stroke{KeyStroke::Kind::kKey, pc_key::kF10};
constexpr KeyStroke kPause{KeyStroke::Kind::kPause, {}};
constexpr KeyStroke kBreak{KeyStroke::Kind::kBreak, {}};
constexpr KeyStroke kShift{KeyStroke::Kind::kModifier, {}};

int handler_runs = 0;
void CountingHandler() {
  ++handler_runs;
}

class QuitKeyTest : public testing::MachineTest {
 protected:
  QuitKeyTest() {
    handler_runs = 0;
    StartKeyboardWatch();
    ArmQuitKey();
  }
};

TEST_F(QuitKeyTest, F10NeverReachesTheKeyBufferAndActsAtTheNextCheckPoint) {
  SetQuitAction(&CountingHandler);
  machine.Type(pc_key::kF10);
  machine.Type("a");
  // The key wait sees only the "a"; F10 was swallowed and noted on the way.
  EXPECT_EQ(machine.ReadKey(), KeyForCharacter('a'));
  EXPECT_EQ(handler_runs, 0);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);  // one press, one action
  EXPECT_FALSE(CurrentQuitKey().busy);
}

TEST_F(QuitKeyTest, EndProgramAsHandlerEndsWithStatusZero) {
  SetQuitAction(&EndProgram);
  machine.DeliverStroke(kF10Stroke);
  const ProgramExit exit = ExpectProgramExit([] { CheckPoint(); });
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(exit.report.empty());
}

TEST_F(QuitKeyTest, PendingPressWithoutHandlerWaitsForTheHandler) {
  machine.DeliverStroke(kF10Stroke);
  CheckPoint();
  EXPECT_TRUE(CurrentQuitKey().pending);
  SetQuitAction(&CountingHandler);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);
  EXPECT_FALSE(CurrentQuitKey().pending);
}

TEST_F(QuitKeyTest, F10IsAnOrdinaryKeyWhileNotArmed) {
  StartKeyboardWatch();  // clears the table: not armed
  machine.DeliverStroke(kF10Stroke);
  EXPECT_EQ(machine.KeysBuffered(), 1u);
}

TEST_F(QuitKeyTest, PauseHoldsUntilAKeyThatIsNotAShiftOrLockKey) {
  SetQuitAction(&CountingHandler);
  machine.DeliverStroke(kPause);
  machine.TypeStroke(kShift);
  machine.Type(pc_key::kIns);  // Ins does not end the hold but works as usual
  machine.Type("x");           // ends the hold and is swallowed
  machine.Type("y");
  CheckPoint();
  EXPECT_EQ(machine.StrokesLeft(), 1u);  // the hold took the shift, Ins and x
  ASSERT_EQ(machine.KeysBuffered(), 1u);
  EXPECT_EQ(machine.ReadKey(), pc_key::kIns);
  EXPECT_EQ(machine.bios.keyboardFlags & kInsertFlag, kInsertFlag);
}

TEST_F(QuitKeyTest, TheWatchOnlyNotesThePauseAndTheHoldComesAtTheCheckPoint) {
  machine.DeliverStroke(kPause);
  machine.Type(KeyForCharacter('a'));  // typed before the check point: an ordinary key
  EXPECT_EQ(machine.ReadKey(), KeyForCharacter('a'));
  machine.Type("x");
  CheckPoint();  // the hold: "x" ends it and is swallowed
  EXPECT_EQ(machine.StrokesLeft(), 0u);
  EXPECT_EQ(machine.KeysBuffered(), 0u);
  CheckPoint();  // one pause, one hold
}

TEST_F(QuitKeyTest, F10DuringTheHoldIsNotedAndActsWhenTheHoldEnds) {
  SetQuitAction(&CountingHandler);
  machine.DeliverStroke(kPause);
  machine.Type(pc_key::kF10);  // does not end the hold
  machine.TypeStroke(kShift);
  machine.Type("x");
  machine.Type("y");
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);
  EXPECT_EQ(machine.StrokesLeft(), 1u);  // the hold ended at the "x"
  EXPECT_EQ(machine.KeysBuffered(), 0u);
}

TEST_F(QuitKeyTest, PauseWithNothingMoreTypedFailsInsteadOfHanging) {
  machine.DeliverStroke(kPause);
  EXPECT_THROW(CheckPoint(), ScriptExhausted);
}

TEST_F(QuitKeyTest, CtrlBreakAndCtrlCDoNotStopTheProgram) {
  SetQuitAction(&EndProgram);
  machine.DeliverStroke(kBreak);
  CheckPoint();  // would end the program if Ctrl+Break did anything
  machine.Type(CtrlKey('c'));
  EXPECT_EQ(machine.ReadKey(), (Key{3, 46}));
  CheckPoint();
}

TEST_F(QuitKeyTest, PressDuringAKeyWaitTakesEffectWhenTheWaitReturns) {
  SetQuitAction(&EndProgram);
  machine.Type(pc_key::kF10);
  machine.Type(pc_key::kEnter);
  EXPECT_EQ(machine.ReadKey(), pc_key::kEnter);  // a key wait holds no check point
  EXPECT_EQ(ExpectProgramExit([] { CheckPoint(); }).status, 0);
}

// While the screen is out of sight nothing typed acts unseen: every key but F10 is refused with
// a bell (a shift alone is no key), and F10, which no refused Enter could follow, acts at once.
TEST_F(QuitKeyTest, OutOfSightEveryKeyButF10IsRefusedAndF10ActsAsItArrives) {
  SetQuitAction(&CountingHandler);
  machine.ScriptScreenOutOfSight(true);
  machine.Type("a");
  machine.TypeStroke(kPause);
  machine.TypeStroke(kBreak);
  machine.TypeStroke(kShift);
  machine.Type(pc_key::kEnter);
  machine.Type(pc_key::kF10);
  EXPECT_THROW(machine.ReadKey(), ScriptExhausted);
  EXPECT_EQ(handler_runs, 1) << "F10 waited for a key that could not come";
  EXPECT_EQ(machine.Bells(), 4);
  EXPECT_EQ(machine.KeysBuffered(), 0u);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);  // one press, one action

  // Back in sight, keys reach the buffer again and F10 waits for the check point.
  machine.ScriptScreenOutOfSight(false);
  machine.Type(pc_key::kF10);
  machine.Type("b");
  EXPECT_EQ(machine.ReadKey(), KeyForCharacter('b'));
  EXPECT_EQ(handler_runs, 1);
  CheckPoint();
  EXPECT_EQ(handler_runs, 2);
}

TEST_F(QuitKeyTest, OutOfSightF10WithoutAHandlerWaitsForItAndWithoutTheWatchIsAKey) {
  machine.screenOutOfSight = true;
  machine.DeliverStroke(kF10Stroke);
  EXPECT_TRUE(CurrentQuitKey().pending);
  SetQuitAction(&CountingHandler);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);

  // With the watch given back (the stop report's key wait), F10 is the key that ends a wait.
  StopKeyboardWatch();
  machine.Type("x");
  machine.Type(pc_key::kF10);
  EXPECT_EQ(machine.ReadKey(), pc_key::kF10);
  EXPECT_EQ(machine.Bells(), 1);
}

// A machine that asks for its own check points (a terminal's frame timer) is not called at the
// others, yet every stroke the watch notes still acts at the very next check point.
TEST_F(QuitKeyTest, CheckPointsNobodyAskedForCostNothingYetKeysStillAct) {
  machine.seesEveryCheckPoint = false;
  CheckPoint();  // what SetMachine asked for
  const uint64_t seen = machine.CheckPoints();
  CheckPoint();
  CheckPoint();
  EXPECT_EQ(machine.CheckPoints(), seen);

  machine.DeliverStroke(kF10Stroke);  // noted without a handler: waits for one
  CheckPoint();
  CheckPoint();
  EXPECT_TRUE(CurrentQuitKey().pending);
  SetQuitAction(&CountingHandler);
  CheckPoint();
  EXPECT_EQ(handler_runs, 1);

  machine.DeliverStroke(kPause);
  machine.Type("x");
  CheckPoint();  // the hold, ended by the "x"
  EXPECT_EQ(machine.StrokesLeft(), 0u);

  RequestCheckPoint();
  const uint64_t before = machine.CheckPoints();
  CheckPoint();
  CheckPoint();
  EXPECT_EQ(machine.CheckPoints(), before + 1) << "one asked for, one seen";
}

}  // namespace
}  // namespace quirefold
