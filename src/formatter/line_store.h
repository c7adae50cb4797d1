// The line store: the lines read and not yet written, held as the bytes their page receives
// (each line's bytes, then CR LF), in reading order, until their page is written. Lines are known
// by number (1 to 4100), so that a page takes exactly its lines. However long the lines, the
// text held in memory stays under a few MiB: beyond that the bytes go on in a scratch file of
// the machine's file services, from where the page file gets them.
#ifndef QUIREFOLD_FORMATTER_LINE_STORE_H_
#define QUIREFOLD_FORMATTER_LINE_STORE_H_

#include <cstddef>
#include <cstdint>

#include "console/stop_report.h"

namespace quirefold {

inline constexpr int32_t kLineStoreSlots = 4101;  // slot 0 is never used

// The number of the line just read (1 for the first).
extern int32_t LineCounter;

// Receives a line's bytes, piece by piece.
class LineSink {
 public:
  virtual void Piece(const uint8_t* data, std::size_t count) = 0;

 protected:
  ~LineSink() = default;
};

// Line `number` (from 1 to 4100, one higher each time) goes in piece by piece: BeginLine, the
// pieces (StoreSink), EndLine. A failure of the scratch file stops the run through RunError.
void BeginLine(int32_t number);
LineSink& StoreSink();
void EndLine();

// Receives held bytes on their way to a page file: from memory, or as a stretch of the scratch
// file (its handle and offset) for the file services to copy.
class HeldSink {
 public:
  virtual void Bytes(const uint8_t* data, std::size_t count) = 0;
  virtual void ScratchBytes(int scratch, uint64_t offset, uint64_t count) = 0;

 protected:
  ~HeldSink() = default;
};

// Gives the lines in slots `first` to `last` to `sink`, with a step boundary (CheckPoint) before
// each line, and lets them go. Where no boundary between them asked for attention, the lines are
// given together; a line given on its own comes as its bytes, then its CR LF.
void WriteLines(int32_t first, int32_t last, HeldSink& sink);

// Bytes of line text held in memory now, line ends included (for tests of the bound).
std::size_t HeldBytes();

// Thrown where a line held before line 4020 meets the file-size limit in the scratch file: the
// failure is told once the page the lines were bound for is known (the next page, or page 68
// where the source ends before that page is due), by the reader that knows the source.
struct HeldLinesAtLimit {
  int16_t error;
  FileFailure failure;
  SourcePlace where;
  int32_t line;  // the line being read
};

// Forgets the text held and the scratch file without touching the file services (the machine
// may be gone). Takes no memory, so it is safe when memory has run out.
void ForgetLineStore() noexcept;
// Frees the text held and closes the scratch file: every slot empty. Takes no memory: the host's
// files close a scratch file without copying anything, and such a close has no failure to tell.
void DropLineStore() noexcept;
// Empties every slot of the line store (before each source file).
void RecreateLineStore();
// Gives the store its slots, once; no memory for them stops the run with "Out of memory".
void SizeLineStore();

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_LINE_STORE_H_
