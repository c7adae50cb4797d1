// The reference sources: a few sources that between them reach every rule of the reading and
// every kind of page (none written, page 1 alone, full pages and a tail, every line after line
// 4019 on page 68), made the same way on every host (from std::mt19937's own numbers, which the
// standard fixes), so that the command-line form's pages on Linux and on Windows are both held
// against the model's (page_model.h).
#ifndef QUIREFOLD_TESTS_FORMATTER_REFERENCE_SOURCES_H_
#define QUIREFOLD_TESTS_FORMATTER_REFERENCE_SOURCES_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quirefold::testing {

struct ReferenceSource {
  const char* name;
  std::string bytes;
  bool lfEnds = false;  // read with --lf
};

// `count` lines of 0 to `maxLength` bytes, each ended by CR LF; with `oddBytes`, lone CRs, LFs,
// NULs, TABs, spaces and high bytes among the letters.
inline std::string ReferenceLines(uint32_t seed, int count, uint32_t maxLength, bool oddBytes) {
  static const char kOdd[] = {'\r', '\n', '\0', '\t', '\xB3', ' ', '\x82', '\xFF'};
  std::mt19937 random(seed);
  std::string source;
  for (int line = 0; line < count; ++line) {
    const auto length = static_cast<uint32_t>(random() % (maxLength + 1));
    for (uint32_t i = 0; i < length; ++i) {
      const auto pick = static_cast<uint32_t>(random());
      source.push_back(oddBytes && pick % 8 == 0 ? kOdd[(pick >> 3) % sizeof kOdd]
                                                 : static_cast<char>('a' + (pick >> 3) % 26));
    }
    source += "\r\n";
  }
  return source;
}

inline std::vector<ReferenceSource> ReferenceSources() {
  std::string lines60;
  for (int n = 1; n <= 60; ++n) lines60 += "line " + std::to_string(n) + "\r\n";
  return {
      {"empty", ""},
      {"one line without an end", "only line"},
      {"59 lines", lines60.substr(0, lines60.find("line 60"))},
      {"60 lines", lines60},
      {"blank lines at the end", lines60 + "\r\n\r\n\r\n"},
      {"Ctrl-Z ends the text", lines60 + "after\x1A" + "dropped\r\n"},
      {"odd bytes, 1,999 lines", ReferenceLines(7, 1999, 120, true)},
      {"4,300 lines", ReferenceLines(11, 4300, 40, false)},
      {"a line of 40,000 bytes", ReferenceLines(13, 3, 40000, false)},
      {"LF line ends with --lf", "a\nb\r\nc\rd\n\ne", true},
  };
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_REFERENCE_SOURCES_H_
