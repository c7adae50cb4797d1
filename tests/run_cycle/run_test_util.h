// Whole-program runs on the scripted machine: a machine that lets a test look at (or type into)
// the run at every step boundary, and a fixture that runs the program on it.
#ifndef QUIREFOLD_TESTS_RUN_CYCLE_RUN_TEST_UTIL_H_
#define QUIREFOLD_TESTS_RUN_CYCLE_RUN_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/format_settings.h"
#include "run_cycle/run_cycle.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "screen_kit/screen_kit.h"
#include "scripted_machine.h"
#include "test_util.h"

namespace quirefold::testing {

// A scripted machine that calls `onCheckPoint` at every step boundary, after scheduled strokes
// have arrived and before the program acts on the keyboard notes. Strokes it delivers there are
// keys typed while the program works.
class WatchingMachine : public ScriptedMachine {
 public:
  using ScriptedMachine::ScriptedMachine;
  std::function<void(WatchingMachine&)> onCheckPoint;
  void AtCheckPoint() override {
    ScriptedMachine::AtCheckPoint();
    if (onCheckPoint) onCheckPoint(*this);
  }
  void Press(Key key) { DeliverStroke(KeyStroke{KeyStroke::Kind::kKey, key}); }
};

// A copy of the displayed page at one moment; rows and columns from 1.
struct ScreenShot {
  std::vector<uint8_t> cells;
  explicit ScreenShot(const ScriptedMachine& machine) : cells(machine.ScreenCells()) {}
  // Where the cell's character byte is; its attribute follows.
  static std::size_t CellAt(int row, int column) {
    return static_cast<std::size_t>(2 * ((row - 1) * 80 + column - 1));
  }
  uint8_t CharAt(int row, int column) const { return cells[CellAt(row, column)]; }
  uint8_t AttrAt(int row, int column) const { return cells[CellAt(row, column) + 1]; }
  std::string RowText(int row, int first, int last) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
      text.push_back(static_cast<char>(CharAt(row, column)));
    }
    return text;
  }
};

// Lines "line <n>" for n = first to last, each ended by CR LF: a source and its pages alike.
inline std::string Lines(int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + "\r\n";
  return text;
}

inline constexpr uint8_t kOnBlue = 0x1F;     // white on blue
inline constexpr uint8_t kOnRed = 0x4F;      // white on red
inline constexpr uint8_t kYellowRed = 0x4E;  // yellow on red
inline constexpr uint8_t kCleared = 0x07;    // light grey on black

class RunTest : public ::testing::Test {
 protected:
  RunTest() : hostFiles(HostFilesIn(dir.path())), machine(*hostFiles) {
    SetMachine(&machine);
    ResetScreenKit();
  }
  ~RunTest() override {
    machine.Files().CloseAll();
    SetMachine(nullptr);
  }

  void TypeLine(std::string_view text) {
    machine.Type(text);
    machine.Type(pc_key::kEnter);
  }
  // Types two runs with the prefix PG, another file asked for after the first and not after
  // the second.
  void TypeTwoRuns(std::string_view first, std::string_view second) {
    TypeLine(first);
    TypeLine("pg");
    machine.Type("Y");
    TypeLine(second);
    TypeLine("pg");
    machine.Type("n");
  }
  ProgramExit Run() { return RunProgram(machine, settings); }
  // Runs until the program waits for a key the script does not hold; the screen then shows
  // that wait.
  void RunToWait() { EXPECT_THROW(RunProgram(machine, settings), ScriptExhausted); }
  std::optional<std::string> Page(const std::string& name) const {
    return ReadHostFile(dir / name);
  }
  bool ScreenIsCleared() const {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (machine.CharAt(row, column) != ' ' || machine.AttrAt(row, column) != kCleared) {
          return false;
        }
      }
    }
    return true;
  }

  TempDir dir;
  std::unique_ptr<FileServices> hostFiles;
  WatchingMachine machine;
  // As the full-screen form runs: the DOS line ends, the count shown.
  FormatSettings settings;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_RUN_CYCLE_RUN_TEST_UTIL_H_
