// The page formatter: reads the source text file line by line into the line store, shows the
// running count, writes pages 1 to 67 at fixed counts and appends what is left to page 68.
//
// Its files, from the ground up: source_reader (the reading rule) and page_names (names and
// line ranges of the pages), line_store (the lines held), format_settings (what the form that
// runs it asks), count_display (the running count), page_files (pages 1 to 67 and what every
// page's writing shares), tail_page (page 68's protocol) and this file (FormatSource). This
// header is the formatter's face: it includes the headers whose names its callers use (the
// prefix, the line store's re-creation, the rule, the settings).
#ifndef QUIREFOLD_FORMATTER_FORMATTER_H_
#define QUIREFOLD_FORMATTER_FORMATTER_H_

#include <cstdint>
#include <string>

#include "console/text.h"
#include "formatter/format_settings.h"
#include "formatter/line_store.h"
#include "formatter/page_names.h"
#include "formatter/source_reader.h"

namespace quirefold {

// The path the user typed, upper-cased; set by the run cycle before FormatSource.
extern Text SourcePath;

// Reads the source named by SourcePath (or standard input, as `settings` ask) to its end and
// writes the page files named from FilePrefix; every file is closed when it returns. A failure
// stops the run through RunError.
void FormatSource(const FormatSettings& settings);

// After FormatSource: whether the bytes read held an LF and no CR at all (a file with Unix line
// ends, read as one line by the DOS rule). Each FormatSource sets it (false unless its source
// was read to the end); ResetFormatterState leaves it.
bool SourceHadLfWithoutCr();

// The hint at --lf for standard error, one line ended by '\n' for each source that was read to
// its end by the DOS rule and held an LF and no CR, since ResetFormatterState, in the order
// read and each name (as SourcePath gave it) once: "quirefold: NAME: holds LF but no CR, so it
// was read as one line; --lf reads Unix line ends". Empty when there is none. Both forms give
// it once the run is over.
std::string LfWithoutCrHints();

// The formatter's variables back to their values at program start.
void ResetFormatterState();

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_FORMATTER_H_
