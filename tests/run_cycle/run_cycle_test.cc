// Whole runs of the full-screen program: the main screen, the prompts, formatting, the
// another-file question and every way the program ends.
#include "run_cycle/run_cycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "formatter/formatter.h"
#include "formatter/line_store.h"
#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {
namespace {

using testing::kCleared;
using testing::kOnBlue;
using testing::kOnRed;
using testing::kYellowRed;
using testing::Lines;
using testing::RunTest;
using testing::ScreenShot;
using testing::ScriptExhausted;
using testing::WatchingMachine;
using testing::WriteHostFile;

class RunCycleTest : public RunTest {};

TEST_F(RunCycleTest, MainScreenAtTheFirstPrompt) {
  RunToWait();

  // Row 1, row 25 and column 80 keep the cleared screen.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(machine.AttrAt(1, column), kCleared) << column;
    EXPECT_EQ(machine.AttrAt(25, column), kCleared) << column;
  }
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(machine.AttrAt(row, 80), kCleared) << row;

  // The blue background, the prompt panel's single border, the black shadow.
  EXPECT_EQ(machine.AttrAt(2, 1), kOnBlue);
  EXPECT_EQ(machine.AttrAt(23, 79), kOnBlue);
  EXPECT_EQ(machine.CharAt(7, 4), 218);
  EXPECT_EQ(machine.CharAt(7, 76), 191);
  EXPECT_EQ(machine.CharAt(12, 4), 192);
  EXPECT_EQ(machine.CharAt(12, 76), 217);
  EXPECT_EQ(machine.CharAt(7, 40), 196);
  EXPECT_EQ(machine.CharAt(10, 76), 179);
  for (int row = 8; row <= 12; ++row) {
    EXPECT_EQ(machine.AttrAt(row, 2), 0) << row;
    EXPECT_EQ(machine.AttrAt(row, 3), 0) << row;
  }
  for (int column = 2; column <= 74; ++column) EXPECT_EQ(machine.AttrAt(13, column), 0) << column;
  EXPECT_EQ(machine.AttrAt(13, 75), kOnBlue);
  EXPECT_EQ(machine.AttrAt(7, 2), kOnBlue);

  EXPECT_EQ(machine.RowText(3, 21, 35), "Quirefold V.1.0");
  EXPECT_EQ(machine.RowText(9, 6, 49), "Path Name to process (d:/Pathname/Filename):");
  EXPECT_EQ(machine.RowText(11, 6, 44), "Default file name prefix (5 Chars Max):");
  EXPECT_EQ(machine.RowText(10, 6, 45), std::string(40, ' '));

  // The maker line and the advertisement block start at their fixed columns, end by column 79
  // and sit centred.
  const std::pair<int, int> starts[] = {{4, 27},  {15, 25}, {16, 29}, {17, 26}, {18, 26},
                                        {19, 28}, {20, 20}, {21, 14}, {22, 14}};
  for (auto [row, column] : starts) {
    const std::string text = machine.RowText(row, 2, 80);
    const int first = static_cast<int>(text.find_first_not_of(' ')) + 2;
    const int last = static_cast<int>(text.find_last_not_of(' ')) + 2;
    EXPECT_EQ(first, column) << row;
    EXPECT_LE(last, 79) << row;
    EXPECT_NEAR((first + last) / 2.0, 40.25, 1.0) << row;
    for (int c = 1; c <= 79; ++c) ASSERT_EQ(machine.AttrAt(row, c), kOnBlue) << row << "," << c;
  }
  // The help lines tell how F10 acts: at once while working, in a field only once it ends.
  EXPECT_EQ(machine.RowText(21, 14, 65), "F10 quits at once; in a field only once Enter or Esc");
  EXPECT_EQ(machine.RowText(22, 14, 67), "ends it, at a question or a message with the next key.");

  // The red status bar, columns 1 to 79, empty.
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(machine.CharAt(24, column), ' ');
    EXPECT_EQ(machine.AttrAt(24, column), kOnRed);
  }

  // The path field is being edited: the cursor shows at its first cell.
  EXPECT_EQ(machine.CursorRow(), 10);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_TRUE(machine.CursorVisible());
}

// The Overview's run: a 130-line source typed in lower case gives three page files.
TEST_F(RunCycleTest, OneSourceFileFromEndToEnd) {
  std::filesystem::create_directory(dir / "letters");
  WriteHostFile(dir / "letters/offer.txt", Lines(1, 130));
  TypeLine("letters\\offer.txt");
  TypeLine("ltr");
  machine.Type("N");

  std::optional<ScreenShot> afterFirstLine, atQuestion;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (!afterFirstLine && m.RowText(10, 17, 19) == " 1 ") afterFirstLine.emplace(m);
    if (!atQuestion && m.RowText(24, 2, 29) == "Process another file? Yes No") {
      atQuestion.emplace(m);
    }
  };
  const ProgramExit exit = Run();

  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.report, "");
  EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
  EXPECT_EQ(Page("LTR002.ASC"), Lines(60, 119));
  EXPECT_EQ(Page("LTR068.ASC"), Lines(120, 130));
  EXPECT_FALSE(Page("LTR003.ASC"));
  EXPECT_TRUE(ScreenIsCleared());
  EXPECT_EQ(machine.Bells(), 0);

  ASSERT_TRUE(afterFirstLine);
  EXPECT_EQ(afterFirstLine->RowText(9, 6, 40), "Processing File: LETTERS\\OFFER.TXT ");
  EXPECT_EQ(afterFirstLine->RowText(10, 6, 20), "Line Count: 1  ");
  EXPECT_EQ(afterFirstLine->AttrAt(10, 18), kOnBlue);
  EXPECT_EQ(afterFirstLine->RowText(11, 6, 53), std::string(48, ' '));
  EXPECT_EQ(afterFirstLine->RowText(24, 2, 13), "Output File:");

  ASSERT_TRUE(atQuestion);
  EXPECT_EQ(atQuestion->RowText(10, 6, 21), "Line Count: 130 ");
  EXPECT_EQ(atQuestion->RowText(9, 6, 39), "Processing File: LETTERS\\OFFER.TXT");
  for (int column = 2; column <= 29; ++column) {
    const bool answer = column == 24 || column == 28;
    EXPECT_EQ(atQuestion->AttrAt(24, column), answer ? kYellowRed : kOnRed) << column;
  }
}

// A 40-byte path that is not there, then a short one: row 9 shows the short one alone, through
// column 62 where the long one ended.
TEST_F(RunCycleTest, AShorterPathLeavesNoTailOfTheLongerOne) {
  const std::string longPath = "not/the/files/you/are/looking/at/all.txt";
  ASSERT_EQ(longPath.size(), 40u);
  WriteHostFile(dir / "gpl.txt", Lines(1, 3));
  TypeLine(longPath);
  TypeLine("ltr");
  machine.Type(pc_key::kEnter);  // closes the error box
  TypeLine("gpl.txt");
  TypeLine("ltr");
  RunToWait();  // at the question

  EXPECT_EQ(machine.RowText(9, 6, 62), "Processing File: GPL.TXT" + std::string(33, ' '));
}

struct EmptyFieldCase {
  const char* path;
  const char* prefix;
};

TEST_F(RunCycleTest, AnEmptyFieldAsksBothAgain) {
  const EmptyFieldCase cases[] = {{"", ""}, {"", "ltr"}, {"offer.txt", ""}};
  for (const EmptyFieldCase& c : cases) {
    SCOPED_TRACE(std::string("path '") + c.path + "' prefix '" + c.prefix + "'");
    WatchingMachine fresh(*hostFiles);
    SetMachine(&fresh);
    WriteHostFile(dir / "offer.txt", Lines(1, 3));
    fresh.Type(c.path);
    fresh.Type(pc_key::kEnter);
    fresh.Type(c.prefix);
    fresh.Type(pc_key::kEnter);
    fresh.Type("again");
    fresh.Type(pc_key::kEnter);
    // Now waiting in the second pass's prefix field.
    EXPECT_THROW(RunProgram(fresh, settings), ScriptExhausted);

    EXPECT_EQ(fresh.RowText(9, 6, 49), "Path Name to process (d:/Pathname/Filename):");
    EXPECT_EQ(fresh.RowText(10, 6, 45), "again" + std::string(35, ' '));
    EXPECT_EQ(fresh.RowText(11, 45, 49), "     ");
    EXPECT_EQ(fresh.CursorRow(), 11);
    EXPECT_EQ(fresh.CursorColumn(), 45);
    EXPECT_EQ(fresh.RowText(24, 1, 79), std::string(79, ' '));  // no message
    EXPECT_FALSE(Page("LTR068.ASC"));
  }
  SetMachine(&machine);
}

TEST_F(RunCycleTest, PrefixOfBlanksIsAcceptedAndEscEndsAFieldAsEnterDoes) {
  WriteHostFile(dir / "offer.txt", Lines(1, 3));
  machine.Type("offer.txt");
  machine.Type(pc_key::kEsc);
  machine.Type("  ");
  machine.Type(pc_key::kEsc);
  machine.Type("n");

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Page("  068.ASC"), Lines(1, 3));
}

TEST_F(RunCycleTest, FieldsHoldAtMostFortyAndFiveBytesAndRefuseOtherKeys) {
  // A path of exactly 40 bytes; the 41st typed character is dropped with the bell.
  const std::string path = "abcdefgh/abcdefgh/abcdefgh/abcdef/xy.txt";
  ASSERT_EQ(path.size(), 40u);
  std::filesystem::create_directories(dir / "abcdefgh/abcdefgh/abcdefgh/abcdef");
  WriteHostFile(dir / path, Lines(1, 2));
  TypeLine(path + "Z");
  // Up does not end the field and a character above 127 is not taken: a bell each.
  machine.Type("ab");
  machine.Type(pc_key::kUp);
  machine.Type("\x82");
  TypeLine("cdefg");
  machine.Type("n");

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.Bells(), 5);
  EXPECT_EQ(Page("ABCDE068.ASC"), Lines(1, 2));
}

TEST_F(RunCycleTest, YesBlanksTheQuestionAndAsksAgain) {
  WriteHostFile(dir / "a.txt", Lines(1, 3));
  TypeLine("a.txt");
  TypeLine("pg");
  // Keys other than Y, y, N and n change nothing and sound nothing.
  machine.Type(pc_key::kEnter);
  machine.Type(pc_key::kEsc);
  machine.Type(" ");
  machine.Type(pc_key::kF1);
  machine.Type("y");
  RunToWait();

  EXPECT_EQ(machine.RowText(24, 2, 61), std::string(60, ' '));
  for (int column = 1; column <= 79; ++column) EXPECT_EQ(machine.AttrAt(24, column), kOnRed);
  EXPECT_EQ(machine.RowText(9, 6, 49), "Path Name to process (d:/Pathname/Filename):");
  EXPECT_EQ(machine.RowText(10, 6, 45), std::string(40, ' '));
  EXPECT_EQ(machine.CursorRow(), 10);
  EXPECT_EQ(machine.CursorColumn(), 6);
  EXPECT_EQ(machine.RowText(3, 21, 35), "Quirefold V.1.0");
  EXPECT_EQ(machine.Bells(), 0);
}

TEST_F(RunCycleTest, ASecondFileWithTheSamePrefixExtendsPage68) {
  WriteHostFile(dir / "a.txt", Lines(1, 70));
  WriteHostFile(dir / "b.txt", Lines(1001, 1065));
  TypeTwoRuns("a.txt", "b.txt");

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Page("PG001.ASC"), Lines(1001, 1059));
  EXPECT_EQ(Page("PG068.ASC"), Lines(60, 70) + Lines(1060, 1065));
  EXPECT_TRUE(ScreenIsCleared());
}

// The count is written digit by digit as it changes; at every step boundary the cells still
// hold a whole count (the one just read, or the one before), with the label's blanks after it,
// across every carry and for a second file that counts from 1 again.
TEST_F(RunCycleTest, TheCountOnTheScreenIsWholeAtEveryStep) {
  WriteHostFile(dir / "a.txt", Lines(1, 1100));
  WriteHostFile(dir / "b.txt", Lines(1, 12));
  TypeTwoRuns("a.txt", "b.txt");
  int wrong = 0;
  std::string lastShown;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (m.RowText(10, 6, 16) != "Line Count:" || m.RowText(24, 2, 13) != "Output File:") return;
    const std::string cells = m.RowText(10, 17, 30);
    const std::string now = " " + std::to_string(LineCounter);
    const std::string before = " " + std::to_string(LineCounter - 1);
    const bool blank = cells == std::string(cells.size(), ' ');
    if (!blank && cells != now + std::string(cells.size() - now.size(), ' ') &&
        cells != before + std::string(cells.size() - before.size(), ' ')) {
      if (++wrong <= 3) ADD_FAILURE() << "line " << LineCounter << ": \"" << cells << "\"";
    }
    lastShown = cells;
  };
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(lastShown, " 12" + std::string(11, ' '));
}

// Each count costs what ShowText of the cells it changes costs: one retrace wait a cell, the
// cells white on blue. The last digit alone nine counts in ten, every digit a carry reaches, the
// whole text with its blank when a digit is added; for a second file from 1 again.
TEST_F(RunCycleTest, EachCountWaitsForTheRetraceOncePerCellItWrites) {
  WriteHostFile(dir / "a.txt", Lines(1, 1100));
  WriteHostFile(dir / "b.txt", Lines(1, 12));
  TypeTwoRuns("a.txt", "b.txt");
  // The cells ShowText writes when the count goes from n - 1 to n (from blanks to 1).
  const auto cellsWritten = [](int32_t n) -> uint64_t {
    const std::string now = std::to_string(n);
    if (n == 1 || now.size() > std::to_string(n - 1).size()) return now.size() + 1;
    uint64_t digits = 1;
    for (int32_t rest = n; rest % 10 == 0; rest /= 10) ++digits;
    return digits;
  };
  const auto countCells = [](int32_t n) {  // with the blanks after it, through column 30
    std::string cells = n == 0 ? "" : " " + std::to_string(n);
    return cells + std::string(14 - cells.size(), ' ');
  };
  std::string cellsBefore;
  uint64_t waitsBefore = 0;
  int counted = 0;
  int wrong = 0;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    const std::string cells = m.RowText(10, 17, 30);
    if (m.RowText(10, 6, 16) == "Line Count:" && cells != cellsBefore &&
        cells == countCells(LineCounter) && cellsBefore == countCells(LineCounter - 1)) {
      ++counted;
      const uint64_t waits = m.RetraceWaits() - waitsBefore;
      bool white = true;
      for (int column = 17; column <= 30; ++column)
        white = white && m.AttrAt(10, column) == kOnBlue;
      if ((waits != cellsWritten(LineCounter) || !white) && ++wrong <= 3) {
        ADD_FAILURE() << "count " << LineCounter << ": " << waits
                      << " waits, cells white on blue: " << white;
      }
    }
    cellsBefore = cells;
    waitsBefore = m.RetraceWaits();
  };
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(counted, 1100 + 12);
}

TEST_F(RunCycleTest, KeysTypedDuringFormattingAnswerTheQuestion) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  bool typed = false;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (typed || m.RowText(10, 17, 20) != " 100") return;
    typed = true;
    m.Press(KeyForCharacter('x'));
    m.Press(pc_key::kEnter);
    m.Press(KeyForCharacter('N'));
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_TRUE(typed);
  EXPECT_EQ(machine.KeysBuffered(), 0u);
  EXPECT_EQ(Page("LTR068.ASC"), Lines(120, 130));
  EXPECT_TRUE(ScreenIsCleared());
}

TEST_F(RunCycleTest, F10WhileAFieldIsEditedEndsOnlyWhenTheFieldEnds) {
  WriteHostFile(dir / "offer.txt", Lines(1, 3));
  machine.Type("off");
  machine.Type(pc_key::kF10);
  machine.Type("er.txt");
  machine.Type(pc_key::kEnter);
  TypeLine("ltr");
  machine.Type("n");

  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(machine.StrokesLeft(), 5u);  // the prefix and the answer were never asked for
  EXPECT_EQ(machine.RowText(10, 6, 15), "offer.txt ");
  EXPECT_EQ(machine.RowText(3, 21, 35), "Quirefold V.1.0");  // not cleared
  EXPECT_FALSE(Page("LTR068.ASC"));
}

TEST_F(RunCycleTest, F10DuringTheMainScreenActsWhenTheFirstPassBegins) {
  machine.StrokeAtCheckPoint(1, KeyStroke{KeyStroke::Kind::kKey, pc_key::kF10});

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.RowText(3, 21, 35), "Quirefold V.1.0");
  EXPECT_EQ(machine.AttrAt(24, 79), kOnRed);
  EXPECT_EQ(machine.RowText(9, 6, 9), "    ");  // the first pass had not shown its labels
}

TEST_F(RunCycleTest, F10DuringFormattingEndsAtOnce) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.onCheckPoint = [pressed = false](WatchingMachine& m) mutable {
    if (pressed || m.RowText(10, 17, 19) != " 70") return;
    pressed = true;
    m.Press(pc_key::kF10);
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
  EXPECT_FALSE(Page("LTR002.ASC"));
  EXPECT_FALSE(Page("LTR068.ASC"));
  EXPECT_EQ(machine.RowText(10, 6, 19), "Line Count: 70");
}

TEST_F(RunCycleTest, F10WhileAPageIsWrittenKeepsTheLinesWrittenSoFar) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  int stepsIntoPage2 = -1;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (stepsIntoPage2 < 0 && m.RowText(24, 16, 25) == "LTR002.ASC") stepsIntoPage2 = 0;
    if (stepsIntoPage2 >= 0 && ++stepsIntoPage2 == 40) m.Press(pc_key::kF10);
  };

  EXPECT_EQ(Run().status, 0);
  const std::optional<std::string> page2 = Page("LTR002.ASC");
  ASSERT_TRUE(page2);
  const std::string full = Lines(60, 119);
  EXPECT_GT(page2->size(), 0u);
  EXPECT_LT(page2->size(), full.size());
  EXPECT_EQ(full.substr(0, page2->size()), *page2);
  EXPECT_FALSE(Page("LTR068.ASC"));
}

constexpr KeyStroke kPauseStroke{KeyStroke::Kind::kPause, {}};

// The pause stroke while formatting: the watch notes it, the hold comes at the next check point
// and a further key ends it; a key typed before that check point is kept for the question.
TEST_F(RunCycleTest, PauseDuringFormattingHoldsAtTheNextCheckPoint) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.Type("x");  // ends the hold
  int checkPointsAfter = -1;
  std::optional<std::string> countAfterHold;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (checkPointsAfter < 0 && m.RowText(10, 17, 19) == " 70") {
      checkPointsAfter = 0;
      m.DeliverStroke(kPauseStroke);
      m.Press(KeyForCharacter('N'));  // typed ahead: answers the question
    } else if (checkPointsAfter >= 0 && ++checkPointsAfter == 1) {
      if (m.StrokesLeft() == 0) countAfterHold = m.RowText(10, 17, 19);
    }
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(countAfterHold, " 70") << "the hold did not come at the check point after the pause";
  EXPECT_EQ(Page("LTR068.ASC"), Lines(120, 130));
  EXPECT_TRUE(ScreenIsCleared());
}

TEST_F(RunCycleTest, F10DuringAPauseEndsTheRunWhenTheHoldEnds) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.Type(pc_key::kF10);
  machine.Type("x");  // ends the hold; then F10 acts
  machine.onCheckPoint = [pressed = false](WatchingMachine& m) mutable {
    if (pressed || m.RowText(10, 17, 19) != " 70") return;
    pressed = true;
    m.DeliverStroke(kPauseStroke);
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.StrokesLeft(), 0u);
  EXPECT_EQ(machine.RowText(10, 6, 19), "Line Count: 70");
  EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
  EXPECT_FALSE(Page("LTR002.ASC"));
  EXPECT_FALSE(Page("LTR068.ASC"));
}

TEST_F(RunCycleTest, F10AtTheQuestionLeavesTheScreenAsItIs) {
  WriteHostFile(dir / "offer.txt", Lines(1, 3));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.Type(pc_key::kF10);
  machine.Type("y");  // the key that ends the wait is not acted on

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.RowText(24, 2, 29), "Process another file? Yes No");
  EXPECT_EQ(Page("LTR068.ASC"), Lines(1, 3));
}

// While the terminal is too small for the screen, F10 ends the run wherever it is pressed, with
// the status that place ends with; every other key, Enter included, is refused with a bell, and
// the screen is left as the place showed it.
struct OutOfSightPlace {
  const char* name;
  const char* path;    // typed at the first prompt, then Enter; none: the run waits there
  const char* prefix;  // likewise at the second prompt
  int status;
};

void PrintTo(const OutOfSightPlace& place, std::ostream* out) {
  *out << place.name;
}

class OutOfSightTest : public RunTest, public ::testing::WithParamInterface<OutOfSightPlace> {
 protected:
  void Reach() {
    const OutOfSightPlace& place = GetParam();
    WriteHostFile(dir / "offer.txt", Lines(1, 3));
    machine.redirected = false;  // the stop report waits for its key
    if (place.path != nullptr) TypeLine(place.path);
    if (place.prefix != nullptr) TypeLine(place.prefix);
  }
};

TEST_P(OutOfSightTest, F10EndsTheRunWithThatPlacesStatusAndOtherKeysRingTheBell) {
  Reach();
  RunToWait();
  const ScreenShot atTheWait(machine);
  const int bells = machine.Bells();

  Reach();
  machine.ScriptScreenOutOfSight(true);
  machine.Type("x");
  machine.Type(pc_key::kEnter);
  machine.Type(pc_key::kF10);
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, GetParam().status);
  EXPECT_EQ(exit.report.empty(), GetParam().status == 0) << exit.report;
  EXPECT_EQ(machine.StrokesLeft(), 0u);
  EXPECT_EQ(machine.Bells() - bells, 2);
  EXPECT_TRUE(ScreenShot(machine).cells == atTheWait.cells) << machine.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(EachWait, OutOfSightTest,
                         ::testing::Values(OutOfSightPlace{"PathField", nullptr, nullptr, 0},
                                           OutOfSightPlace{"PrefixField", "offer.txt", nullptr, 0},
                                           OutOfSightPlace{"ErrorBox", "missing.txt", "ltr", 0},
                                           OutOfSightPlace{"Question", "offer.txt", "ltr", 0},
                                           OutOfSightPlace{"StopReport", "offer.txt", "no\\p", 1}),
                         [](const ::testing::TestParamInfo<OutOfSightPlace>& place) {
                           return place.param.name;
                         });

TEST_F(RunCycleTest, F10OutOfSightDuringFormattingEndsAtOnceKeepingThePagesWritten) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.onCheckPoint = [pressed = false](WatchingMachine& m) mutable {
    if (pressed || m.RowText(10, 17, 19) != " 70") return;
    pressed = true;
    m.screenOutOfSight = true;
    m.Press(KeyForCharacter('n'));  // refused, not kept for the question
    m.Press(pc_key::kF10);
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.Bells(), 1);
  EXPECT_EQ(machine.KeysBuffered(), 0u);
  EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
  EXPECT_FALSE(Page("LTR002.ASC"));
  EXPECT_EQ(machine.RowText(10, 6, 19), "Line Count: 70");
}

// A hold begun in sight could end only by a key; out of sight none gets through, so F10 ends it.
TEST_F(RunCycleTest, F10OutOfSightDuringAPauseEndsTheRun) {
  WriteHostFile(dir / "offer.txt", Lines(1, 130));
  TypeLine("offer.txt");
  TypeLine("ltr");
  machine.ScriptScreenOutOfSight(true);
  machine.Type("x");
  machine.Type(pc_key::kF10);
  machine.onCheckPoint = [pressed = false](WatchingMachine& m) mutable {
    if (pressed || m.RowText(10, 17, 19) != " 70") return;
    pressed = true;
    m.DeliverStroke(kPauseStroke);
  };

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.StrokesLeft(), 0u);
  EXPECT_EQ(machine.Bells(), 1);
  EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
  EXPECT_FALSE(Page("LTR002.ASC"));
}

// The line count says 1 and the screen no more; standard error gets the hint once the run is
// over, however it ends, for each source with Unix line ends once.
TEST_F(RunCycleTest, SourcesReadWithUnixLineEndsAreNamedOnceEachForStandardError) {
  std::string unixLines;
  for (int n = 1; n <= 130; ++n) unixLines += "line " + std::to_string(n) + "\n";
  WriteHostFile(dir / "unix.txt", unixLines);
  WriteHostFile(dir / "dos.txt", Lines(1, 3));
  for (const char* source : {"unix.txt", "dos.txt", "UNIX.TXT"}) {
    if (machine.StrokesLeft() != 0) machine.Type("y");
    TypeLine(source);
    TypeLine("ltr");
  }
  machine.ScriptScreenOutOfSight(true);
  machine.Type(pc_key::kF10);  // the last question is left by F10

  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(machine.RowText(10, 6, 18), "Line Count: 1");
  EXPECT_EQ(LfWithoutCrHints(),
            "quirefold: UNIX.TXT: holds LF but no CR, so it was read as one line; --lf reads "
            "Unix line ends\n");

  // Read with Unix line ends, the same file needs no hint; a new run starts with none.
  settings.lineEnds = LineEnds::kUnix;
  machine.screenOutOfSight = false;
  TypeLine("unix.txt");
  TypeLine("lf");
  machine.Type("n");
  const ProgramExit unixRun = Run();
  settings.lineEnds = LineEnds::kDos;
  EXPECT_EQ(unixRun.status, 0);
  EXPECT_EQ(LfWithoutCrHints(), "");
}

TEST_F(RunCycleTest, AFailedPageFileEndsWithTheStopReport) {
  WriteHostFile(dir / "offer.txt", Lines(1, 70));
  TypeLine("offer.txt");
  TypeLine("no\\p");  // a directory that does not exist

  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.report.rfind("Path not found in module ", 0), 0u) << exit.report;
  // The host's own words for a missing directory ("No such file or directory" on POSIX).
  const std::string words = hostFiles->LastFailure().hostMessage;
  EXPECT_NE(words, "");
  EXPECT_EQ(exit.hostLine, "quirefold: 'NO\\P001.ASC': " + words);
  EXPECT_EQ(machine.StrokesLeft(), 0u);
}

}  // namespace
}  // namespace quirefold
