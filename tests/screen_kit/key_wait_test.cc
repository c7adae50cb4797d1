/*
 * Runs the key and mouse wait, its polling form and the file test on a scripted machine. Keys and
 * button presses are put in first, then a call is made and its five result numbers are compared;
 * what is left in the driver's press counts shows whether the call read them. The file tests swap
 * in a recorder that notes names, open modes and closed handles, and the last one looks for real
 * files on the host.
 */
#include "screen_kit/key_wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen_kit/platform/pc_keys.h"
#include "test_util.h"

namespace quirefold {
namespace {

using testing::MachineTest;
using testing::RecordingFiles;

void ExpectResult(const KeyOrMouse& got, const KeyOrMouse& want) {
  EXPECT_EQ(got.charCode, want.charCode);
  EXPECT_EQ(got.scanCode, want.scanCode);
  EXPECT_EQ(got.leftPresses, want.leftPresses);
  EXPECT_EQ(got.middlePresses, want.middlePresses);
  EXPECT_EQ(got.rightPresses, want.rightPresses);
}

using KeyWaitTest = MachineTest;

TEST_F(KeyWaitTest, KeysGiveTheirCharacterAndScanCodes) {
  struct Case {
    const char* name;
    Key key;
    KeyOrMouse want;
  };
  const Case cases[] = {
      {"up", pc_key::kUp, {0, 72, 0, 0, 0}},
      {"shift+y", KeyForCharacter('Y'), {89, 21, 0, 0, 0}},
      {"y", KeyForCharacter('y'), {121, 21, 0, 0, 0}},
      {"enter", pc_key::kEnter, {13, 28, 0, 0, 0}},
      {"f1", pc_key::kF1, {0, 59, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no press counted, the mouse flag must not change what a key returns.
    for (int16_t mouseOn : {int16_t{0}, int16_t{-1}}) {
      machine.Type(c.key);
      ExpectResult(WaitKeyOrMouse(mouseOn), c.want);
    }
  }
}

TEST_F(KeyWaitTest, PressesMadeBeforeTheCallEndItOnlyWithMouseOn) {
  machine.AddMousePress(0);
  machine.AddMousePress(0);
  // Buttons are numbered left 0, right 1, middle 2, but the result lists left, middle, right, so
  // 2, 1 and 3 presses come back as 2, 3, 1.
  machine.AddMousePress(1);  // right
  machine.AddMousePress(2);  // middle
  machine.AddMousePress(2);
  machine.AddMousePress(2);

  // Mouse off: the presses do not end the wait and stay counted in the driver.
  machine.Type(pc_key::kEsc);
  ExpectResult(WaitKeyOrMouse(0), {27, 1, 0, 0, 0});

  // Mouse on, no key scripted: it must return at once on the counts.
  ExpectResult(WaitKeyOrMouse(-1), {0, 0, 2, 3, 1});
  EXPECT_EQ(machine.TakeMousePresses(0), 0) << "a query starts the count again";
}

TEST_F(KeyWaitTest, AWaitingKeyComesBeforeTheMouse) {
  machine.AddMousePress(0);
  machine.DeliverStroke(KeyStroke{KeyStroke::Kind::kKey, KeyForCharacter('a')});
  ExpectResult(WaitKeyOrMouse(1), {'a', 30, 0, 0, 0});
  EXPECT_EQ(machine.TakeMousePresses(0), 1) << "the key leaves the counts unread";
}

TEST_F(KeyWaitTest, PollLooksOnceAndCanReportBoth) {
  ExpectResult(PollKeyOrMouse(-1), {0, 0, 0, 0, 0});  // nothing waiting: returns at once
  machine.AddMousePress(1);
  machine.DeliverStroke(KeyStroke{KeyStroke::Kind::kKey, pc_key::kDown});
  // With the flag at 0 the press is not reported and its count is not used up, as the next line
  // proves. With -1 below, the poll returns the key and the press together, which the wait does
  // not do when a key is there.
  ExpectResult(PollKeyOrMouse(0), {0, 80, 0, 0, 0});
  EXPECT_EQ(machine.TakeMousePresses(1), 1);
  machine.AddMousePress(1);
  machine.DeliverStroke(KeyStroke{KeyStroke::Kind::kKey, pc_key::kDown});
  ExpectResult(PollKeyOrMouse(-1), {0, 80, 0, 0, 1});
}

class FileExistsTest : public MachineTest {
 protected:
  // Members are built before this body runs, so the pointer handed to the machine already refers
  // to a finished recorder.
  FileExistsTest() { machine.SetFiles(&files); }
  RecordingFiles files;
};

TEST_F(FileExistsTest, TheNameAsTheSystemIsAskedForIt) {
  const std::string hundred(100, 'A');
  struct Case {
    const char* name;
    std::string fileName;
    std::string asked;
  };
  // The zero-byte case passes its length of 7, since a string built from the literal alone would
  // already end at ABC.
  const Case cases[] = {
      {"plain name", "C:\\LETTERS\\OFFER.TXT", "C:\\LETTERS\\OFFER.TXT"},
      {"100 bytes are cut to 79", hundred, hundred.substr(0, 79)},
      {"79 bytes are kept", hundred.substr(0, 79), hundred.substr(0, 79)},
      {"a zero byte ends the name", std::string("ABC\0DEF", 7), "ABC"},
      {"nothing trimmed or folded", " a b.txt ", " a b.txt "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.names.clear();
    EXPECT_EQ(FileExists(c.fileName), -1);
    ASSERT_EQ(files.names.size(), 1u);
    EXPECT_EQ(files.names[0], c.asked);
  }
}

TEST_F(FileExistsTest, AnEmptyNameAsksNothing) {
  EXPECT_EQ(FileExists(""), 0);
  EXPECT_TRUE(files.names.empty());
}

TEST_F(FileExistsTest, OpenModeByDosVersionAndTheHandleClosed) {
  struct Case {
    uint16_t version;
    uint8_t mode;
  };
  // 0x02FF and 0x0300 sit on either side of the switch to mode 0x40. The lists are cleared per
  // version, so handle 7 must be closed exactly once for each open.
  for (const Case& c :
       {Case{0x0210, 0x00}, Case{0x02FF, 0x00}, Case{0x0300, 0x40}, Case{0x0500, 0x40}}) {
    SCOPED_TRACE(c.version);
    machine.dosVersion = c.version;
    files.modes.clear();
    files.closed.clear();
    EXPECT_EQ(FileExists("X.TXT"), -1);
    EXPECT_EQ(files.modes, std::vector<uint8_t>{c.mode});
    EXPECT_EQ(files.closed, std::vector<int>{7});
  }
}

TEST_F(FileExistsTest, AFailedOpenGivesZeroWithNothingToClose) {
  // The closed list is not cleared between errors, so one stray close after any of them fails the
  // check at the end.
  for (int error : {2, 3, 4, 5, 53, 76}) {
    files.openAnswer = error;
    EXPECT_EQ(FileExists("X.TXT"), 0) << error;
  }
  EXPECT_TRUE(files.closed.empty());
}

// Against the host's own files.
using FileExistsOnHostTest = MachineTest;

TEST_F(FileExistsOnHostTest, FileMissingFileAndDirectory) {
  testing::WriteHostFile(dir / "OFFER.TXT", "text\r\n");
  std::filesystem::create_directory(dir / "LETTERS");
  EXPECT_EQ(FileExists(dir / "OFFER.TXT"), -1);
  EXPECT_EQ(FileExists("OFFER.TXT"), -1) << "relative to the current directory";
  EXPECT_EQ(FileExists(dir / "MISSING.TXT"), 0);
  EXPECT_EQ(FileExists(dir / "NODIR/OFFER.TXT"), 0);
  EXPECT_EQ(FileExists(dir / "LETTERS"), 0) << "a directory is not opened for reading";
}

}  // namespace
}  // namespace quirefold
