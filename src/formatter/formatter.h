// The page formatter: reads the source text file line by line into the line store, shows the
// running count, writes pages 1 to 67 at fixed counts and appends what is left to page 68.
#ifndef QUIREFOLD_FORMATTER_FORMATTER_H_
#define QUIREFOLD_FORMATTER_FORMATTER_H_

#include <cstdint>

#include "console/text.h"

namespace quirefold {

// The path and prefix the user typed, upper-cased; set by the run cycle before FormatSource.
extern Text SourcePath;
extern Text FilePrefix;

// Empties every slot of the line store (before each source file).
void RecreateLineStore();

// Reads the source named by SourcePath to its end and writes the page files named from
// FilePrefix; every file is closed when it returns. A failure stops the run through RunError.
void FormatSource();

// The formatter's variables back to their values at program start.
void ResetFormatterState();

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_FORMATTER_H_
