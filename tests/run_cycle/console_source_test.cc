// The console as the source, on the machine whose keys come from it (a terminal's, the Win32
// console's): its text is typed at the machine's keyboard, a line given at each Enter, so that
// F10 still ends the program and keys the screen cannot show are still refused. Nothing typed
// is shown, and Ctrl+Z then Enter ends the source.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run_cycle/run_test_util.h"

namespace quirefold {
namespace {

using testing::RunTest;

// The host's files, except that the file KEYS is the console the user types at.
class ConsoleFiles final : public testing::ForwardingFiles {
 public:
  using ForwardingFiles::ForwardingFiles;
  int OpenRead(std::string_view name, uint8_t mode, int& handle) override {
    const int error = ForwardingFiles::OpenRead(name, mode, handle);
    if (error == 0 && name == "KEYS") console_ = handle;
    return error;
  }
  bool IsConsole(int handle) override { return handle == console_; }

 private:
  int console_ = -1;
};

class ConsoleSourceTest : public RunTest {
 protected:
  ConsoleSourceTest() {
    // What the file holds would be the source were it read; typed, it is not.
    testing::WriteHostFile(dir / "KEYS", "read from the file\r\n");
    machine.SetFiles(&files);
    machine.keysFromConsole = true;
    TypeLine("keys");
    TypeLine("p");
  }
  ~ConsoleSourceTest() override { machine.SetFiles(nullptr); }

  ConsoleFiles files{*hostFiles};
};

TEST_F(ConsoleSourceTest, EachLineIsTypedAndCtrlZThenEnterEndsTheSource) {
  machine.Type("abcx");
  machine.Type(pc_key::kBackspace);  // takes the x back
  machine.Type(pc_key::kEnter);
  machine.Type(pc_key::kEnter);      // an empty line
  machine.Type(pc_key::kBackspace);  // nothing to take back: refused
  machine.Type("d");
  machine.Type(pc_key::F(1));  // no character: refused
  machine.Type(pc_key::kLeft);
  machine.Type(std::string_view("\te\x82", 3));
  machine.Type(pc_key::kEnter);
  machine.Type("last");
  machine.Type(CtrlKey('Z'));
  machine.Type("after");  // typed after the end mark, so never read
  machine.Type(pc_key::kEnter);
  machine.Type("n");
  const int bellsBefore = machine.Bells();
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0) << exit.report;
  EXPECT_EQ(Page("P068.ASC"), "abc\r\n\r\nd\te\x82\r\nlast\r\n");
  EXPECT_EQ(machine.Bells() - bellsBefore, 3);
  EXPECT_EQ(machine.StrokesLeft(), 0u);
}

TEST_F(ConsoleSourceTest, NothingTypedIsShownButTheLineCount) {
  machine.Type("shown nowhere");
  machine.Type(pc_key::kEnter);
  machine.Type("typed on");
  RunToWait();
  EXPECT_EQ(machine.RowText(10, 6, 20), "Line Count: 1  ");
  const std::string screen = machine.ScreenText();
  EXPECT_EQ(screen.find("shown"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed"), std::string::npos) << screen;
}

// F10 ends the program at once, the source not ended: page 68 is not made. While the screen
// cannot be seen, every other key is refused with a bell and is no part of the source.
TEST_F(ConsoleSourceTest, F10EndsTheProgramAndKeysTheScreenCannotShowAreRefused) {
  machine.Type("one");
  machine.Type(pc_key::kEnter);
  machine.ScriptScreenOutOfSight(true);
  machine.Type("lost");
  machine.Type(pc_key::kEnter);
  machine.ScriptScreenOutOfSight(false);
  machine.Type("two");
  machine.Type(pc_key::kEnter);
  machine.Type(pc_key::kF10);
  const int bellsBefore = machine.Bells();
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.report, "");
  EXPECT_EQ(machine.Bells() - bellsBefore, 5) << "each key of \"lost\" and Enter";
  EXPECT_EQ(machine.RowText(10, 6, 20), "Line Count: 2  ");
  EXPECT_FALSE(Page("P068.ASC"));
}

// A machine on which keys arrive while the program does not wait for them: from `armed` on, the
// next look for a key finds F10 arrived.
class ArrivingMachine final : public testing::WatchingMachine {
 public:
  using WatchingMachine::WatchingMachine;
  bool armed = false;

 protected:
  void PumpInput(bool wait) override {
    if (!wait && armed) {
      armed = false;
      Press(pc_key::kF10);
      return;
    }
    WatchingMachine::PumpInput(wait);
  }
};

// An F10 that arrived while the program looked for a key ends it before it waits for another.
TEST_F(ConsoleSourceTest, AnF10TakenInWhileLookingForAKeyActsAtOnce) {
  ArrivingMachine arriving(files);
  arriving.keysFromConsole = true;
  arriving.Type("keys");
  arriving.Type(pc_key::kEnter);
  arriving.Type("p");
  arriving.Type(pc_key::kEnter);
  arriving.Type("one");
  arriving.Type(pc_key::kEnter);
  arriving.onCheckPoint = [](testing::WatchingMachine& m) {
    auto& self = static_cast<ArrivingMachine&>(m);
    if (m.StrokesLeft() == 0 && m.RowText(10, 6, 20) == "Line Count: 1  ") self.armed = true;
  };
  ProgramExit exit;
  EXPECT_NO_THROW(exit = RunProgram(arriving, settings)) << "waited for a key after F10";
  EXPECT_EQ(exit.status, 0);
  EXPECT_FALSE(Page("P068.ASC"));
  SetMachine(&machine);
}

// A machine without the console's keys (the command line's) reads the console from the host,
// as it reads any device.
TEST_F(ConsoleSourceTest, AMachineWithoutTheConsolesKeysReadsItFromTheHost) {
  machine.keysFromConsole = false;
  machine.Type("n");
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0) << exit.report;
  EXPECT_EQ(Page("P068.ASC"), "read from the file\r\n");
}

}  // namespace
}  // namespace quirefold
