// What the machine probes draw with, on any host: cells written straight into the displayed
// page, and the error box's panel opened and a pause made, timed.
#ifndef QUIREFOLD_TESTS_SMOKE_PROBE_PROBE_CELLS_H_
#define QUIREFOLD_TESTS_SMOKE_PROBE_PROBE_CELLS_H_

#include <chrono>
#include <cstdint>
#include <string_view>

#include "screen_kit/panel.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

// Row and column from 0.
inline void Put(Machine& m, int row, int column, uint8_t character, uint8_t attribute) {
  const uint32_t at = m.DisplayedOffset() + static_cast<uint32_t>(2 * (row * 80 + column));
  m.WriteVideo(m.DisplayedSegment(), at, character);
  m.WriteVideo(m.DisplayedSegment(), at + 1, attribute);
}

inline void Write(Machine& m, int row, int column, std::string_view text,
                  uint8_t attribute = 0x07) {
  for (char c : text) Put(m, row, column++, static_cast<uint8_t>(c), attribute);
}

inline void Clear(Machine& m) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) Put(m, row, column, ' ', 0x07);
  }
}

// How long, in milliseconds, the panel took to open and the pause took.
struct PacedTimes {
  int32_t opened = 0;
  int32_t paused = 0;
};

// Clears the screen, opens the error box (interior rows 13-17, columns 20-60) in its seven
// frames, then makes a pause of 150 ms.
inline PacedTimes OpenPanelAndPause(Machine& m) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  Clear(m);
  PanelRequest box;
  box.top = 13;
  box.left = 20;
  box.bottom = 17;
  box.right = 60;
  box.style = 2;
  box.fg = 14;
  box.bg = 4;
  box.explode = -1;
  const Clock::time_point start = Clock::now();
  DrawPanel(box);
  const Clock::time_point opened = Clock::now();
  m.Delay(150);
  const Clock::time_point paused = Clock::now();
  return PacedTimes{ms(opened - start), ms(paused - opened)};
}

}  // namespace quirefold

#endif  // QUIREFOLD_TESTS_SMOKE_PROBE_PROBE_CELLS_H_
