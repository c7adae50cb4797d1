#include "formatter/count_display.h"

#include <algorithm>
#include <string_view>

#include "console/text.h"
#include "screen_kit/attr.h"

namespace quirefold {

namespace {

constexpr int16_t kCountRow = 10;
constexpr int16_t kCountColumn = 17;

}  // namespace

void ShowCountCarried(CountDisplay& display, int32_t count) {
  const int64_t shown = display.shown;
  if (count == shown) return;  // the cells hold it already
  if (shown >= 0 && count == shown + 1) {
    // A blank and the digits: the carry stops at the blank at the latest.
    char* const text = display.text.data();
    const std::size_t length = display.length;
    std::size_t at = length - 1;
    while (text[at] == '9') text[at--] = '0';
    if (at > 0) {
      ++text[at];
      display.shown = count;
      display.cells.Change(at, std::string_view(text + at, length - at));
      return;
    }
  }
  const Text text = NumberText(count);
  display.cells.Show(kCountRow, kCountColumn, colour::kWhite, colour::kBlue, text);
  display.length = std::min(text.size(), display.text.size());
  std::copy_n(text.begin(), display.length, display.text.begin());
  display.shown = count;
}

}  // namespace quirefold
