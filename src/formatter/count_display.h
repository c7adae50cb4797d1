// The running line count at row 10, column 17, white on blue, as NumberText gives it: shown after
// every line read, page 68's as it grows from the source included.
#ifndef QUIREFOLD_FORMATTER_COUNT_DISPLAY_H_
#define QUIREFOLD_FORMATTER_COUNT_DISPLAY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "screen_kit/output.h"

namespace quirefold {

// Once shown, a count one higher changes only the digits its carry reaches, and only their cells
// are written, straight into the cells the whole count was shown in.
struct CountDisplay {
  // The count the cells hold; none yet (a value far below any count, and any count less one).
  int64_t shown = std::numeric_limits<int64_t>::min();
  std::array<char, 12> text{};
  std::size_t length = 0;
  ShownText cells;
};

// Any count: the digits a carry reaches when it is one higher than the count shown, else the
// whole text (the first count, one digit more, any other).
void ShowCountCarried(CountDisplay& display, int32_t count);

inline void ShowCount(CountDisplay& display, int32_t count) {
  // Nine counts in ten are one higher than the count shown and change its last digit alone.
  if (count == display.shown + 1) {
    char& last = display.text[display.length - 1];
    const char digit = last;
    if (digit != '9') {
      last = static_cast<char>(digit + 1);
      display.shown = count;
      display.cells.ChangeLast(static_cast<char>(digit + 1));
      return;
    }
  }
  ShowCountCarried(display, count);
}

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_COUNT_DISPLAY_H_
