// Page 68, the tail: it receives every line read after the last page written, empty ones
// included, appended to what it holds. Its whole protocol is kept here:
// - it is never the source: compared by file identity, it is refused with "File already open";
// - it is opened for appending (created when missing; writing starts over the first Ctrl-Z
//   among its last 128 bytes, else at its end), once every other page is on the disk;
// - another run appending to it goes first: the wait keeps to step boundaries, so that F10 and
//   the signals act, and the status bar names the page meanwhile (ReportPageWaiting, once);
// - the append holds the file's lock until the page is on the disk; a failure puts the page
//   back as it was (the stop report's PutBackAppends);
// - a source of fewer than 4020 lines has its tail held until its end, then appended (WriteTail):
//   F10 or a signal during that append keeps the whole lines written;
// - from line 4020 on, every line is page 68's as it is read (TailStream): the page is opened
//   when line 4020 has been read and grows from the source, but is kept only once the source has
//   ended: whatever ends the run before (a failure, F10, a signal) puts it back as it was.
#ifndef QUIREFOLD_FORMATTER_TAIL_PAGE_H_
#define QUIREFOLD_FORMATTER_TAIL_PAGE_H_

#include <cstddef>
#include <cstdint>

#include "console/text.h"
#include "dos_files/file_services.h"
#include "formatter/line_store.h"
#include "formatter/page_names.h"

namespace quirefold {

// Told once when page 68 must wait for another run that appends to it: its name. Null tells no
// one; --verbose sets it, as ReportPageWritten.
using WaitReport = void (*)(const Text& name);
extern WaitReport ReportPageWaiting;

// The first line that is page 68's as it is read: page 67 is written when it has been read.
inline constexpr int32_t kFirstStreamedLine = kLinesPerPage * kLastFullPage;

// Closes every file, appends the lines still held to page 68 and closes it again, every file
// on the disk. Page 68 must not be `source`, the file the source was read from.
void WriteTail(const FileIdentity& source);

// Page 68 while it grows from the source: the bytes of its lines read by the rule go to it as
// pieces (ReadSourceLine), each line then ended by EndTailLine.
class TailStream final : public LineSink {
 public:
  void Piece(const uint8_t* data, std::size_t count) override;
  int handle = -1;
};

// When line 4020 has been read and page 67 written: every page written is put on the disk,
// page 68 opened for appending (never `source`, the file being read; another run waited for)
// and given line 4020, which the line store holds. Until CloseTailStream it is not kept.
void OpenTailStream(TailStream& tail, const FileIdentity& source);
// Bytes of whole lines, as page 68 receives them.
void StreamToTail(TailStream& tail, const uint8_t* data, std::size_t count);
// The line whose pieces went to `tail` ends: CR LF.
void EndTailLine(TailStream& tail);
// The source has ended: page 68 keeps what it received, and every file is closed and on the
// disk.
void CloseTailStream(TailStream& tail);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_TAIL_PAGE_H_
