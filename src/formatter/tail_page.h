// Page 68, the tail: it receives every line read after the last page written, empty ones
// included, appended to what it holds. Its whole protocol is kept here:
// - it is never the source: compared by file identity, it is refused with "File already open";
// - it is opened for appending (writing starts over the first Ctrl-Z among its last 128 bytes,
//   else at its end), once every other page is on the disk; one that is not there grows as a
//   file no name reaches, and appears only whole;
// - another run appending to it goes first: the wait keeps to step boundaries, so that F10 and
//   the signals act, and the status bar names the page meanwhile (and the settings' pageWaiting,
//   once);
// - until its append commits (CommitAppend, once the source has ended and the listing has told
//   it) it is not kept (KeepAppended), and the run's end settles what it owes the page
//   (console/run_end.h) before anything of that end is told: whatever the end (a failure, F10, a
//   signal), it goes back as it was, and the file services do so too should anything else close
//   it. A kill or a power cut leaves it for the next run to put back (RecoverAppend);
// - a source of fewer than 4020 lines has its tail held until its end, then appended
//   (WriteTail); from line 4020 on, every line is page 68's as it is read (StreamTail), and the
//   page is kept once the source has ended (KeepTail).
#ifndef QUIREFOLD_FORMATTER_TAIL_PAGE_H_
#define QUIREFOLD_FORMATTER_TAIL_PAGE_H_

#include <cstdint>
#include <string>

#include "dos_files/file_services.h"
#include "formatter/count_display.h"
#include "formatter/format_settings.h"
#include "formatter/page_names.h"
#include "formatter/source_reader.h"

namespace quirefold {

// Whether page 68's append has committed in this run (since ForgetTailCommitted): the pages are
// complete from then on.
bool TailCommitted();
void ForgetTailCommitted();

// Before anything of a run is written: what a killed run left of page 68's append is undone
// (RecoverAppend), waiting while another run appends to it (told as the open's wait is). A page
// put back is told in
// PutBackNotes, one line ended by '\n' each ("quirefold: NAME: put back as it was before an
// interrupted run"), for standard error once the run is over; ForgetPutBackNotes empties them.
void RecoverTail(const FormatSettings& settings);
std::string PutBackNotes();
void ForgetPutBackNotes();

// The first line that is page 68's as it is read: page 67 is written when it has been read.
inline constexpr int32_t kFirstStreamedLine = kLinesPerPage * kLastFullPage;

// Closes every file, appends the lines still held to page 68 and closes it again, every file
// on the disk. Page 68 must not be `source`, the file the source was read from.
void WriteTail(const FileIdentity& source, const FormatSettings& settings);

// Page 68 while it grows from the source.
struct TailStream {
  int handle = -1;
};

// When line 4020 has been read and page 67 written: every page written is put on the disk, page
// 68 opened for appending (never the file `reader` reads; another run waited for) and given line
// 4020, which the line store holds, then every line `reader` reads after it, to the source's end,
// the count shown meanwhile (`count`, where the settings show it). Until KeepTail it is not kept.
void StreamTail(TailStream& tail, SourceReader& reader, CountDisplay& count,
                const FormatSettings& settings);
// The source has ended: page 68 keeps what it received, and every file is closed and on the
// disk.
void KeepTail(TailStream& tail, const FormatSettings& settings);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_TAIL_PAGE_H_
