// A machine kept wholly in memory: a key script in; screen cells, cursor, bell count and retrace
// waits read back. Its files are the caller's: the host's own for the command-line form, a
// test's choice in the tests. It knows no host: used by the tests and by the command-line mode,
// which runs the formatter without a screen.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/file_services.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

// The program waited for a key that the script does not hold. A test fails on it; nothing hangs.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is exhausted but the program waits") {}
};

class HeadlessMachine : public Machine {
 public:
  // On `files` (not owned; they must outlive the machine's use).
  explicit HeadlessMachine(FileServices& files);
  ~HeadlessMachine() override;

  FileServices& Files() override { return *files_; }
  // Replaces the file services (not owned; must outlive the machine's use); nullptr puts back
  // those the machine was made with.
  void SetFiles(FileServices* files) { files_ = files != nullptr ? files : madeWith_; }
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
  // Waits on the source and on the wake-up of the signals that end a run (EndingWakeUp), with
  // no limit; with no source to wait on, a moment.
  void WaitForSource(int handle) override;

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
  FileServices* madeWith_;
  FileServices* files_;
  std::deque<ScriptStep> script_;
  std::vector<Scheduled> scheduled_;
  uint64_t checkPoints_ = 0;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
