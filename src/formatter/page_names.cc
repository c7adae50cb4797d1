/*
 * Builds page file names afresh from the current FilePrefix.
 */
#include "formatter/page_names.h"

#include <cstdio>

namespace quirefold {

Text FilePrefix;

Text PageName(int16_t page) {
  // Even -32768 with its NUL takes seven.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(page));
  return Concat(Concat(FilePrefix, digits), ".ASC");
}

}  // namespace quirefold
