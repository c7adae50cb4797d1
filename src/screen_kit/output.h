// Writing text and colour into video memory, and saving and restoring screen rectangles.
// Rows and columns count from 1. Nothing here moves the cursor, scrolls or reports an error;
// writes that would fall outside the adapter's memory are dropped.
//
// Each operation waits for a horizontal retrace per cell on a colour adapter unless `noWait`;
// a monochrome adapter never waits and uses page 0 whatever the page argument says.
#ifndef QUIREFOLD_SCREEN_KIT_OUTPUT_H_
#define QUIREFOLD_SCREEN_KIT_OUTPUT_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "console/text.h"

namespace quirefold {

// Writes the text's bytes as cells in `attr` from (row, column) on; text past column 80 runs on
// into the next row, as memory is linear. Only (row - 1) AND 255 counts. An empty text writes
// nothing. Monochrome only when the CRT port is 0x3B4.
void PrintAt(std::string_view text, int16_t row, int16_t column, int16_t attr, int16_t page,
             int16_t noWait);

// How the program shows every text of its own: MakeAttr (fg, bg), then PrintAt on page 0 with the
// retrace wait.
void ShowText(int16_t row, int16_t column, int16_t fg, int16_t bg, std::string_view text);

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
