// Writing text and colour into video memory, and saving and restoring screen rectangles.
// Rows and columns count from 1. Nothing here moves the cursor, scrolls or reports an error;
// writes that would fall outside the adapter's memory are dropped.
//
// Each operation waits for a horizontal retrace per cell on a colour adapter unless `noWait`;
// a monochrome adapter never waits and uses page 0 whatever the page argument says.
#ifndef QUIREFOLD_SCREEN_KIT_OUTPUT_H_
#define QUIREFOLD_SCREEN_KIT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/text.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

// Writes the text's bytes as cells in `attr` from (row, column) on; text past column 80 runs on
// into the next row, as memory is linear. Only (row - 1) AND 255 counts. An empty text writes
// nothing. Monochrome only when the CRT port is 0x3B4.
void PrintAt(std::string_view text, int16_t row, int16_t column, int16_t attr, int16_t page,
             int16_t noWait);

// How the program shows every text of its own: MakeAttr (fg, bg), then PrintAt on page 0 with the
// retrace wait.
void ShowText(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text);

// A text shown with ShowText that its caller then changes in place, a few cells at a time and
// very often (the running line count). Show is ShowText, noting where the text's cells lie.
// Change (from, bytes) is ShowText (row, column + from, fg, bg, bytes): the same cells get the
// same bytes and attribute, with one retrace wait a cell on a colour adapter. While the bytes
// stay within the text shown and the machine's CRT port and column count are those Show found,
// it writes them straight into video memory without finding the place again. Changes come after
// Show, on the machine that was the program's at Show.
class ShownText {
 public:
  void Show(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text);

  void Change(std::size_t from, std::string_view bytes) {
    if (bytes.empty()) return;  // as ShowText, which writes nothing
    Machine* const machine = machine_;
    if (cells_ != nullptr && from + bytes.size() <= size_ && AsShown(*machine)) {
      const uint8_t attr = attr_;
      const uint64_t waits = wait_ ? bytes.size() : 0;
      uint8_t* cell = cells_ + 2 * from;
      for (const char c : bytes) {
        cell[0] = static_cast<uint8_t>(c);
        cell[1] = attr;
        cell += 2;
      }
      machine->WaitRetraces(waits);
      return;
    }
    ShowText(row_, static_cast<int16_t>(column_ + static_cast<int>(from)), fg_, bg_, bytes);
  }
  // Change (size - 1, byte) for a text of one byte or more: its last cell, the change made most
  // often (a count's last digit).
  void ChangeLast(char byte) {
    Machine* const machine = machine_;
    uint8_t* const cell = last_;
    if (cell != nullptr && AsShown(*machine)) {
      const uint8_t attr = attr_;
      const uint64_t waits = wait_ ? 1 : 0;
      cell[0] = static_cast<uint8_t>(byte);
      cell[1] = attr;
      machine->WaitRetraces(waits);
      return;
    }
    ShowLast(byte);
  }

 private:
  int16_t row_ = 0, column_ = 0, fg_ = 0, bg_ = 0;
  Machine* machine_ = nullptr;
  uint16_t crtPort_ = 0, columns_ = 0;
  std::size_t size_ = 0;  // the text's bytes
  // The text's first and last cells in video memory; null when the text is empty or does not
  // lie in the adapter's memory whole.
  uint8_t* cells_ = nullptr;
  uint8_t* last_ = nullptr;
  uint8_t attr_ = 0;
  bool wait_ = false;

  // ChangeLast through ShowText.
  void ShowLast(char byte) const;
  // Whether the machine's values that place the cells are still those Show found.
  bool AsShown(const Machine& machine) const {
    return machine.bios.crtPort == crtPort_ && machine.bios.columns == columns_;
  }
};

// Gives every cell of the rectangle the attribute, leaving the characters. Rows of 160 bytes,
// pages of 4096; only the low byte of noWait counts. Colour only when the CRT port is 0x3D4.
void FillRect(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr, int16_t page,
              int16_t noWait);

// Copies the rectangle's cells, row by row, two bytes each, into `buffer` (2 * rows * width
// bytes; a smaller buffer gets only what fits). Row and width counts are taken in 8 bits.
void SaveRect(std::span<uint8_t> buffer, int16_t top, int16_t left, int16_t bottom, int16_t right,
              int16_t page, int16_t noWait);
// Copies a buffer made by SaveRect for the same rectangle back onto the screen.
void RestoreRect(std::span<const uint8_t> buffer, int16_t top, int16_t left, int16_t bottom,
                 int16_t right, int16_t page, int16_t noWait);

// Over the 2000 cells of page 0: every attribute equal to oldAttr becomes newAttr. Always waits
// for the retrace, on either adapter.
void ReplaceAttr(int16_t oldAttr, int16_t newAttr);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_OUTPUT_H_
