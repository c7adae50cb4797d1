// The undo record of an append to an existing file: a small file beside it, written and on the
// disk before the file's first byte changes, removed once the file is kept (the moment the
// append commits). A run that finds one, after a kill or a power cut, puts the file back from it
// as it was before the append. It holds what puts the file back (its length before, and the
// bytes writing started over: the Ctrl-Z window), and what tells the file it was made for from
// any other that the name reaches now: its file number and birth time, and a hash of its bytes
// just before the window, which the append never changes. Not its device, which a reboot may
// number anew. A checksum covers the whole record.
#ifndef QUIREFOLD_DOS_FILES_UNDO_RECORD_H_
#define QUIREFOLD_DOS_FILES_UNDO_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirefold {

// How many bytes before the window the hash covers (fewer where the file has fewer).
inline constexpr std::size_t kUndoHashedBytes = 4096;
inline constexpr std::size_t kUndoMostWindow = 128;

struct UndoRecord {
  uint64_t fileNumber = 0;  // the inode (on Windows, the file index)
  uint64_t birthTime = 0;   // as the host tells it; 0 where it does not
  uint64_t length = 0;      // the file's length before the append
  uint64_t start = 0;       // where writing started: the window is bytes [start, length)
  uint64_t hashBefore = 0;  // Fnv1a of bytes [start - kUndoHashedBytes, start)
  std::vector<uint8_t> window;
};

// FNV-1a, 64 bits.
uint64_t Fnv1a(std::span<const uint8_t> bytes);

// The record's bytes.
std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& record);
// The record those bytes hold; false when they hold none (another file, or a record damaged).
bool DecodeUndoRecord(std::span<const uint8_t> bytes, UndoRecord& record);

// The record's DOS name beside the file `dosName`: its extension replaced by "UND" (P068.ASC
// gives P068.UND), a name of the DOS rules that no page's pattern (*.ASC) matches.
std::string UndoRecordName(std::string_view dosName);

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_UNDO_RECORD_H_
