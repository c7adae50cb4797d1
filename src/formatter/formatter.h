// The page formatter: reads the source text file line by line into the line store, shows the
// running count, writes pages 1 to 67 at fixed counts and appends what is left to page 68.
//
// Its files, from the ground up: source_reader (the reading rule) and page_names (names and
// line ranges of the pages), line_store (the lines held), page_files (pages 1 to 67 and what
// every page's writing shares), tail_page (page 68's protocol), this file (FormatSource), and
// batch_command (the run without the screen). This header is the formatter's face: it includes
// the headers whose names its callers use (the prefix, the line store's re-creation, the rule).
#ifndef QUIREFOLD_FORMATTER_FORMATTER_H_
#define QUIREFOLD_FORMATTER_FORMATTER_H_

#include <cstdint>
#include <string>

#include "console/text.h"
#include "formatter/line_store.h"
#include "formatter/page_names.h"
#include "formatter/source_reader.h"

namespace quirefold {

// The path the user typed, upper-cased; set by the run cycle before FormatSource.
extern Text SourcePath;

// How the source's bytes end its lines (LineEnds): kDos by default, kUnix with the --lf option.
// A setting of the command line, not a program variable: ResetFormatterState leaves it.
extern LineEnds SourceLineEnds;

// Whether the source is the program's standard input rather than the file SourcePath names
// (the command line's "-"; SourcePath then holds "-" for reports). A setting of the command
// line, as SourceLineEnds is.
extern bool SourceFromStandardInput;

// Whether FormatSource shows the running line count after every line (the full-screen form, on
// by default). The command line turns it off: its machine has no screen anyone sees. A setting
// of the command line, as SourceLineEnds is.
extern bool ShowLineCount;

// Reads the source named by SourcePath to its end and writes the page files named from
// FilePrefix; every file is closed when it returns. A failure stops the run through RunError.
void FormatSource();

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
