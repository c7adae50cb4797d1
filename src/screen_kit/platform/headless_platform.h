// A machine kept wholly in memory: a key script in; screen cells, cursor, bell count and retrace
// waits read back. Files are the host's (through HostFiles) unless a test supplies its own.
// Used by the tests and by the command-line mode, which runs the formatter without a screen.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/host_files.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

// The program waited for a key that the script does not hold. A test fails on it; nothing hangs.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is exhausted but the program waits") {}
};

class HeadlessMachine : public Machine {
 public:
  // Relative file names are taken from `currentDirectory`.
  explicit HeadlessMachine(std::string currentDirectory = ".");
  ~HeadlessMachine() override;

  FileServices& Files() override { return *files_; }
  // Replaces the file services (not owned; must outlive the machine's use); nullptr puts back
  // the machine's own.
  void SetFiles(FileServices* files) { files_ = files != nullptr ? files : hostFiles_.get(); }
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
  std::unique_ptr<HostFiles> hostFiles_;
  FileServices* files_;
  std::deque<ScriptStep> script_;
  std::vector<Scheduled> scheduled_;
  uint64_t checkPoints_ = 0;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_HEADLESS_PLATFORM_H_
