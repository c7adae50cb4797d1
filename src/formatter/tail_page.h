// Page 68, the tail: at the end of the source it receives every line read after the last page
// written, empty ones included, appended to what it holds. Its whole protocol is kept here:
// - it is never the source: compared by file identity (the source is closed by then), it is
//   refused with "File already open";
// - a new page 68 whose lines all wait in the line store's scratch file becomes that file, given
//   its name (the file services' NameScratch), with nothing written again; otherwise it is
//   opened for appending (created when missing; writing starts over the first Ctrl-Z among its
//   last 128 bytes, else at its end);
// - another run appending to it goes first: the wait keeps to step boundaries, so that F10 and
//   the signals act, and the status bar names the page meanwhile (ReportPageWaiting, once);
// - the append holds the file's lock until the page is on the disk; a failure puts the page
//   back as it was (the stop report's PutBackAppends), and F10 or a signal during the append
//   keeps the whole lines written;
// - the line store's overflow, past line 4100 page 68's alone, goes to a scratch file made as
//   one that may become page 68 (PrepareTail).
#ifndef QUIREFOLD_FORMATTER_TAIL_PAGE_H_
#define QUIREFOLD_FORMATTER_TAIL_PAGE_H_

#include "console/text.h"
#include "dos_files/file_services.h"

namespace quirefold {

// Told once when page 68 must wait for another run that appends to it: its name. Null tells no
// one; --verbose sets it, as ReportPageWritten.
using WaitReport = void (*)(const Text& name);
extern WaitReport ReportPageWaiting;

// Before the source is read: the lines held past line 4100 are page 68's.
void PrepareTail();

// Closes every file, appends the lines still held to page 68 and closes it again, every file
// on the disk. Page 68 must not be `source`, the file the source was read from.
void WriteTail(const FileIdentity& source);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_TAIL_PAGE_H_
