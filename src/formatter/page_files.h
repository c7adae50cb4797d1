// Writing the page files: pages 1 to 67 while the source is read, page 68 at its end.
//
// Page k (1 to 67) holds lines 1 to 59 (k = 1) or 60(k - 1) to 60k - 1 and is written when line
// 60k has been read; page 68 is extended with every line read after the last page written,
// empty ones included. Each line is written as its bytes, then CR LF. At most one page file is
// open at a time. Failures stop the run through RunError; pages written before stay as they are.
#ifndef QUIREFOLD_FORMATTER_PAGE_FILES_H_
#define QUIREFOLD_FORMATTER_PAGE_FILES_H_

#include <cstdint>

#include "console/text.h"
#include "dos_files/file_services.h"
#include "formatter/page_names.h"

namespace quirefold {

// Told of each page file written, once it is complete: its name and the source lines it
// received (first > last: none). Null, as it starts, tells no one; the command line's
// --verbose sets it (a setting of the command line: ResetFormatterState leaves it).
using PageReport = void (*)(const Text& name, int32_t firstLine, int32_t lastLine);
extern PageReport ReportPageWritten;
// Told once when page 68 must wait for another run that appends to it: its name. Null tells no
// one; --verbose sets it, as ReportPageWritten.
using WaitReport = void (*)(const Text& name);
extern WaitReport ReportPageWaiting;

// Writes slots first(k) to last(k) of the line store to page k (1 to 67), replacing what the
// file held, and empties them. LineCounter is left as it was.
void WritePage(int16_t page);

// Closes every file, appends the lines still held to page 68 (created when missing; writing
// starts over the first Ctrl-Z among its last 128 bytes, else at its end) and closes it again.
// Page 68 must not be `source`, the file the source was read from.
void WriteTail(const FileIdentity& source);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_PAGE_FILES_H_
