// The tests' machine: the command line's headless machine with a key script in, and the screen
// cells, cursor, bell count and step boundaries read back. A key wait that the script cannot
// answer ends the run with ScriptExhausted: the test fails on it; nothing hangs.
#ifndef QUIREFOLD_TESTS_SCRIPTED_MACHINE_H_
#define QUIREFOLD_TESTS_SCRIPTED_MACHINE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/file_services.h"
#include "screen_kit/platform/headless_platform.h"
#include "screen_kit/platform/platform.h"

namespace quirefold::testing {

// The program waited for a key that the script does not hold. No std::exception, so that the
// run cycle, which makes an unexpected exception the run's failure, lets it through to the test.
struct ScriptExhausted {
  const char* what() const { return "the key script is exhausted but the program waits"; }
};

class ScriptedMachine : public HeadlessMachine {
 public:
  // On `files` (not owned; they must outlive the machine's use).
  explicit ScriptedMachine(FileServices& files);

  bool ConsoleRedirected() const override { return redirected; }
  bool redirected = true;

  // --- The key script. Each time the program waits for input, the next stroke arrives.
  void Type(Key key);
  void Type(std::string_view text);  // each byte as the key that gives it
  void TypeStroke(const KeyStroke& stroke);
  // When the script gets here, the screen goes out of sight (a terminal made too small) or
  // comes back; the wait goes on for the next stroke.
  void ScriptScreenOutOfSight(bool outOfSight);
  std::size_t StrokesLeft() const { return script_.size(); }
  // Delivers `stroke` when the `count`-th check point from now runs (1 = the next one), before
  // the program acts on the keyboard notes; typed-ahead keys wait in the key buffer.
  void StrokeAtCheckPoint(uint64_t count, const KeyStroke& stroke);
  uint64_t CheckPoints() const { return checkPoints_; }
  void AtCheckPoint() override;

  // --- Read-back of the displayed page; rows and columns from 1.
  uint8_t CharAt(int row, int column) const;
  uint8_t AttrAt(int row, int column) const;
  // The characters of a row (80 bytes) or of columns first..last of it.
  std::string RowText(int row) const;
  std::string RowText(int row, int first, int last) const;
  // All 25 rows, each ended by '\n'.
  std::string ScreenText() const;
  // The 4000 bytes of the displayed page (character, attribute, ...).
  std::vector<uint8_t> ScreenCells() const;
  int CursorRow() const;     // of the active page, from 1
  int CursorColumn() const;  // from 1
  bool CursorVisible() const;

 protected:
  void PumpInput(bool wait) override;

 private:
  struct Scheduled {
    uint64_t atCheckPoint;
    KeyStroke stroke;
  };
  // A stroke, or the screen's sight changing.
  struct ScriptStep {
    KeyStroke stroke;
    bool changesSight = false;
    bool outOfSight = false;
  };
  std::deque<ScriptStep> script_;
  std::vector<Scheduled> scheduled_;
  uint64_t checkPoints_ = 0;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_SCRIPTED_MACHINE_H_
