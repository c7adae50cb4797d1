// The line store: slots 1 to 4100 hold the source lines by number until their page is written;
// lines past 4100 wait, in reading order, in an overflow until the end of the source. However
// long the source or its lines, the text held in memory stays under a few MiB: beyond that, text
// moves to a scratch file of the machine's file services and is read back when written.
#ifndef QUIREFOLD_FORMATTER_LINE_STORE_H_
#define QUIREFOLD_FORMATTER_LINE_STORE_H_

#include <cstddef>
#include <cstdint>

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

// Line `number` (from 1) goes in piece by piece: BeginLine, the pieces (StoreSink), EndLine.
// Numbers up to 4100 replace their slot; a higher number joins the overflow. A failure of the
// scratch file stops the run through RunError.
void BeginLine(int32_t number);
LineSink& StoreSink();
void EndLine();

// Gives the slot's bytes to `sink` and empties the slot.
void TakeSlot(int32_t slot, LineSink& sink);

// Lines waiting in the overflow.
int64_t OverflowLines();
// Gives the oldest overflow line's bytes to `sink` and drops it; the overflow must not be empty.
void TakeOverflowLine(LineSink& sink);

// Bytes of line text held in memory now (for tests of the bound).
std::size_t HeldBytes();

// Forgets the text held and the scratch file without touching the file services (the machine
// may be gone). Takes no memory, so it is safe when memory has run out.
void ForgetLineStore() noexcept;
// Frees the text held and closes the scratch file: every slot empty. Takes no memory.
void DropLineStore() noexcept;
// Gives the store its slots, once; no memory for them stops the run with "Out of memory".
void SizeLineStore();

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_LINE_STORE_H_
