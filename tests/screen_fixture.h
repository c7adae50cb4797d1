// A screen kept in a file of tests/fixtures: the 4000 bytes of the displayed page (character,
// attribute, ...) as 25 lines of hex, each after a comment line with the row's glyphs, so that
// a test on one host can compare its screen with the one another host's test wrote.
#ifndef QUIREFOLD_TESTS_SCREEN_FIXTURE_H_
#define QUIREFOLD_TESTS_SCREEN_FIXTURE_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "screen_kit/platform/cp437.h"

namespace quirefold::testing {

inline constexpr std::size_t kScreenBytes = 4000;

// The typed run whose screen at "Process another file?" typed_run_screen.txt holds: a source of
// 130 lines "line N" in IN\LETTERS.TXT, typed with the current drive's letter and a backslash
// (the current directory on both hosts), and the prefix in lower case.
inline constexpr const char* kTypedRunPath = "C:IN\\LETTERS.TXT";
inline constexpr const char* kTypedRunPrefix = "pg";
inline constexpr int kTypedRunLines = 130;
inline constexpr const char* kTypedRunFixture = "typed_run_screen.txt";

inline std::string ScreenFixtureText(const std::vector<uint8_t>& cells) {
  std::string text =
      "# A screen, row by row: the row's glyphs, then its cells as hex, character and attribute\n";
  for (std::size_t row = 0; row < 25; ++row) {
    std::string glyphs;
    std::string hex;
    for (std::size_t column = 0; column < 80; ++column) {
      const std::size_t at = 2 * (row * 80 + column);
      const uint8_t code = cells[at];
      AppendUtf8(code == 0 ? U' ' : Cp437Glyph(code), glyphs);
      char pair[8];
      std::snprintf(pair, sizeof pair, "%02X%02X", code, cells[at + 1]);
      hex += pair;
    }
    text += "# |" + glyphs + "|\n" + hex + "\n";
  }
  return text;
}

// The cells a fixture's text holds; nothing when it is no whole screen.
inline std::optional<std::vector<uint8_t>> ScreenFixtureCells(const std::string& text) {
  std::vector<uint8_t> cells;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.size() != 320) return std::nullopt;
    for (std::size_t i = 0; i < line.size(); i += 2) {
      cells.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
  }
  if (cells.size() != kScreenBytes) return std::nullopt;
  return cells;
}

// Empty when the screens are the same; else the first cells that differ.
inline std::string ScreenCellDifference(const std::vector<uint8_t>& want,
                                        const std::vector<uint8_t>& got) {
  if (want.size() != kScreenBytes || got.size() != kScreenBytes) return "not a whole screen";
  std::string why;
  int differences = 0;
  for (std::size_t cell = 0; cell < kScreenBytes / 2; ++cell) {
    if (want[2 * cell] == got[2 * cell] && want[2 * cell + 1] == got[2 * cell + 1]) continue;
    if (++differences <= 3) {
      char line[96];
      std::snprintf(line, sizeof line, "row %zu column %zu: %02X %02X, want %02X %02X; ",
                    cell / 80 + 1, cell % 80 + 1, got[2 * cell], got[2 * cell + 1], want[2 * cell],
                    want[2 * cell + 1]);
      why += line;
    }
  }
  if (differences > 3) why += std::to_string(differences) + " cells differ";
  return why;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_SCREEN_FIXTURE_H_
