#include "run_cycle/error_box.h"

#include <array>
#include <cstdint>

#include "console/console.h"
#include "run_cycle/run_panel.h"
#include "screen_kit/screen_kit.h"

namespace quirefold {

namespace {

// The cells under the box with its border: 7 rows of 43 cells, two bytes each.
constexpr std::size_t kBoxRows = 7;
constexpr std::size_t kBoxColumns = 43;
std::array<uint8_t, 2 * kBoxRows * kBoxColumns> ErrorBoxSave{};

constexpr int16_t kFirstMessageRow = 13;
constexpr int16_t kMessageCount = 5;

// The panel's interior with its border around it, taken from the request each time it is asked.
struct BorderArea {
  int16_t top, left, bottom, right;
};
BorderArea PanelWithBorder() {
  auto step = [](int16_t value, int by) { return static_cast<int16_t>(value + by); };
  return {step(Panel.top, -1), step(Panel.left, -1), step(Panel.bottom, 1), step(Panel.right, 1)};
}

}  // namespace

void ShowPathError() {
  CheckPoint();
  Panel.top = 13;
  Panel.left = 20;
  Panel.bottom = 17;
  Panel.right = 60;
  CheckPoint();
  const BorderArea saved = PanelWithBorder();
  SaveRect(ErrorBoxSave, saved.top, saved.left, saved.bottom, saved.right, 0, 0);
  CheckPoint();
  Panel.fg = colour::kYellow;
  Panel.bg = colour::kRed;
  Panel.style = 2;
  Panel.title.clear();
  Panel.titleFg = colour::kWhite;
  Panel.noWait = 0;
  Panel.page = 0;
  Panel.explode = -1;
  Panel.shadow = 0;
  CheckPoint();
  // Bright backgrounds instead of blinking; nothing on the screen has bit 7 set, so nothing
  // changes now.
  SetBlink(0);
  CheckPoint();
  ShowPanel();
  CheckPoint();
  RewindMessages();
  for (int16_t row = kFirstMessageRow; row < kFirstMessageRow + kMessageCount; ++row) {
    CheckPoint();
    Text message;
    NextMessage(message);
    ShowText(row, Panel.left, colour::kYellow, colour::kRed, message);
  }
  CheckPoint();
  // Any key closes the box, whichever it is; the mouse is not asked.
  WaitKeyOrMouse(0);
  CheckPoint();
  const BorderArea restored = PanelWithBorder();
  RestoreRect(ErrorBoxSave, restored.top, restored.left, restored.bottom, restored.right, 0, 0);
  CheckPoint();
}

void ResetErrorBox() {
  ErrorBoxSave.fill(0);
}

}  // namespace quirefold
