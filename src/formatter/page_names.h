// The page files' names and the lines each page holds: page k (1 to 67) holds lines 1 to 59
// (k = 1) or 60(k - 1) to 60k - 1 and is written when line 60k has been read; page 68, the tail,
// takes what is left at the end of the source.
#ifndef QUIREFOLD_FORMATTER_PAGE_NAMES_H_
#define QUIREFOLD_FORMATTER_PAGE_NAMES_H_

#include <cstdint>

#include "console/text.h"

namespace quirefold {

inline constexpr int32_t kLinesPerPage = 60;  // pages 2 to 67; page 1 holds one fewer
inline constexpr int16_t kLastFullPage = 67;
inline constexpr int16_t kTailPage = 68;

// The prefix the user typed, upper-cased; set by the run cycle before FormatSource.
extern Text FilePrefix;

// FilePrefix, the page number in three digits, ".ASC": page 1 of ABC is ABC001.ASC.
Text PageName(int16_t page);

// The first and the last line of the source that page k (1 to 67) holds.
inline int32_t FirstLineOf(int16_t page) {
  return page == 1 ? 1 : kLinesPerPage * (page - 1);
}
inline int32_t LastLineOf(int16_t page) {
  return kLinesPerPage * page - 1;
}

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_PAGE_NAMES_H_
