// The page formatter: reads the source text file line by line into the line store, shows the
// running count, writes pages 1 to 67 at fixed counts and appends what is left to page 68.
#ifndef QUIREFOLD_FORMATTER_FORMATTER_H_
#define QUIREFOLD_FORMATTER_FORMATTER_H_

#include <cstdint>
#include <string>

#include "console/text.h"

namespace quirefold {

// The path and prefix the user typed, upper-cased; set by the run cycle before FormatSource.
extern Text SourcePath;
extern Text FilePrefix;

// How the source's bytes end its lines. kDos (the default): CR or CR LF ends a line, an LF on
// its own is an ordinary byte. kUnix (the --lf option): LF, CR LF and a lone CR each end a line.
// NUL and Ctrl-Z keep their meaning under both. A setting of the command line, not a program
// variable: ResetFormatterState leaves it.
enum class LineEnds { kDos, kUnix };
extern LineEnds SourceLineEnds;

// Whether the source is the program's standard input rather than the file SourcePath names
// (the command line's "-"; SourcePath then holds "-" for reports). A setting of the command
// line, as SourceLineEnds is.
extern bool SourceFromStandardInput;

// Whether FormatSource shows the running line count after every line (the full-screen form, on
// by default). The command line turns it off: its machine has no screen anyone sees. A setting
// of the command line, as SourceLineEnds is.
extern bool ShowLineCount;

// Empties every slot of the line store (before each source file).
void RecreateLineStore();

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
