#include "formatter/line_store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/quit_key.h"
#include "console/stop_report.h"
#include "formatter/page_names.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

int32_t LineCounter = 0;

namespace {

// Held bytes in memory at most: a page of 32,000-byte lines with room to spare.
constexpr std::size_t kMemoryBudget = 4u << 20;
// Past line 4100 every line is page 68's, and memory only gathers the scratch file's writes.
constexpr std::size_t kOverflowGathering = 256u << 10;
// The scratch file is written in pieces of at most this.
constexpr std::size_t kScratchWrite = 1u << 20;
// The overflow goes to its page in parts of whole lines at least this long, and in at most
// about kMostParts parts (longer ones past that), so that F10 and the signals act between them.
constexpr uint64_t kPartLength = 8u << 20;
constexpr std::size_t kMostParts = 512;
constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};

// The held bytes are one stream in reading order, positions counted from the source's first
// line. [head, end) is held: [head, memoryStart) in the scratch file, where position p stands at
// offset p - scratchStart, and [memoryStart, end) in `memory`.
struct Store {
  std::vector<uint64_t> begins;  // begins[n]: where line n starts (1 to 4101); sized once
  int32_t number = 0;            // the line begun last
  uint64_t lineStart = 0;        // where it starts
  uint64_t head = 0;
  uint64_t end = 0;
  uint64_t memoryStart = 0;
  // Its first `length` bytes are held; kept from page to page. Past `room` (its size, or less
  // where less may be held) an append makes room first.
  std::unique_ptr<uint8_t[]> memory;
  std::size_t length = 0;
  std::size_t size = 0;
  std::size_t room = 0;

  int scratch = -1;
  uint64_t scratchLength = 0;  // bytes written to the scratch file
  uint64_t scratchStart = 0;
  // Line ends in the scratch file, at least `partLength` apart: where parts of the overflow end.
  std::vector<uint64_t> marks;
  uint64_t partLength = kPartLength;

  int64_t overflowLines = 0;
  std::string overflowFile;  // the file the overflow goes to (SetOverflowFile)
};

Store store;

bool InOverflow() {
  return store.number >= kLineStoreSlots;
}

// A new scratch file for held bytes from `start` on; one with bytes of its own goes.
void StartScratch(uint64_t start) {
  FileServices& files = TheMachine().Files();
  if (store.scratch >= 0 && store.scratchLength > 0) {
    files.Close(store.scratch);  // what it held is written; nothing of it is kept
    store.scratch = -1;
  }
  if (store.scratch < 0) {
    // Past line 4100 what is held goes to the overflow's file alone: the scratch file is likely
    // to become it.
    const std::string_view nameToBe = InOverflow() ? store.overflowFile : std::string_view();
    StopOnFileError(files.CreateScratch(nameToBe, store.scratch));
  }
  store.scratchLength = 0;
  store.scratchStart = start;
  store.marks.clear();
  store.partLength = kPartLength;
}

// A line end has gone to the scratch file: a part of the overflow may end there.
void NoteLineEnd(uint64_t at) {
  const uint64_t last = store.marks.empty() ? store.scratchStart : store.marks.back();
  if (at - last < store.partLength) return;
  store.marks.push_back(at);
  if (store.marks.size() > kMostParts) {
    // Every second one stays: parts twice as long, and never more than kMostParts of them.
    std::size_t kept = 0;
    for (std::size_t i = 1; i < store.marks.size(); i += 2) store.marks[kept++] = store.marks[i];
    store.marks.resize(kept);
    store.partLength *= 2;
  }
}

// The first `count` bytes in memory are no longer held there.
void DropFront(std::size_t count) {
  if (count == 0) return;
  std::memmove(store.memory.get(), store.memory.get() + count, store.length - count);
  store.length -= count;
  store.memoryStart += count;
}

// The page the lines held now go to, should the source go on: the one the line being read
// belongs to.
int16_t PageOfHeldLines() {
  if (store.number >= kLinesPerPage * kLastFullPage) return kTailPage;
  return static_cast<int16_t>(store.number / kLinesPerPage + 1);
}

// A failed write of the scratch file stops the run. One that met the file-size limit is told
// as the page's: the bytes it held back were that page's, which would have met it too.
void StopOnScratchError(int error, SourcePlace where = CallerPlace()) {
  if (error == 0) return;
  FileFailure failure = TheMachine().Files().LastFailure();
  if (failure.fileSizeLimit) failure.name = PageName(PageOfHeldLines());
  RunFileError(static_cast<int16_t>(error), failure, where);
}

// Moves held bytes [memoryStart, upTo) from memory to the scratch file.
void MoveToScratch(uint64_t upTo) {
  if (store.head == store.memoryStart) StartScratch(store.memoryStart);
  FileServices& files = TheMachine().Files();
  const auto count = static_cast<std::size_t>(upTo - store.memoryStart);
  for (std::size_t done = 0; done < count;) {
    const std::size_t piece = std::min(count - done, kScratchWrite);
    StopOnScratchError(files.Write(store.scratch, store.memory.get() + done, piece));
    done += piece;
    store.scratchLength += piece;
  }
  DropFront(count);
}

// Makes room in memory: the whole lines held go to the scratch file and the line being read
// stays, unless it is the most of what is held (a line longer than memory goes on in pieces).
void MakeRoom() {
  const uint64_t whole =
      store.lineStart > store.memoryStart ? store.lineStart - store.memoryStart : 0;
  if (whole > 0 && whole >= store.length / 2) {
    MoveToScratch(store.lineStart);
    NoteLineEnd(store.lineStart);
  } else {
    MoveToScratch(store.end);
  }
}

std::size_t MemoryLimit() {
  return InOverflow() ? kOverflowGathering : kMemoryBudget;
}

// Room for `count` more bytes in memory: what is held moves to the scratch file past the limit,
// and memory grows in steps up to it, never past it.
void MakeRoomFor(std::size_t count) {
  const std::size_t limit = MemoryLimit();
  if (store.length + count > limit) MakeRoom();
  const std::size_t needed = store.length + count;
  if (needed > store.size) {
    const std::size_t size = std::max(needed, std::min(2 * store.size, kMemoryBudget));
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (store.length > 0) std::memcpy(grown.get(), store.memory.get(), store.length);
    store.memory = std::move(grown);
    store.size = size;
  }
  store.room = std::min(store.size, limit);
}

void Append(const uint8_t* data, std::size_t count) {
  if (store.length + count > store.room) MakeRoomFor(count);
  std::memcpy(store.memory.get() + store.length, data, count);
  store.length += count;
  store.end += count;
}

class BuildingSink final : public LineSink {
 public:
  void Piece(const uint8_t* data, std::size_t count) override { Append(data, count); }
};

BuildingSink building_sink;

// Where line `number` (read already) starts, and where it ends.
uint64_t LineBegin(int32_t number) {
  return store.begins[static_cast<std::size_t>(number)];
}
uint64_t LineEnd(int32_t number) {
  return number < store.number && number < kLineStoreSlots ? LineBegin(number + 1) : store.end;
}

// Gives held bytes [from, to) to `sink`: what is in the scratch file as a stretch of it.
void Give(uint64_t from, uint64_t to, HeldSink& sink) {
  from = std::max(from, store.head);
  if (from >= to) return;
  if (from < store.memoryStart) {
    const uint64_t stop = std::min(to, store.memoryStart);
    sink.ScratchBytes(store.scratch, from - store.scratchStart, stop - from);
    from = stop;
  }
  if (from < to) {
    sink.Bytes(store.memory.get() + (from - store.memoryStart),
               static_cast<std::size_t>(to - from));
  }
}

// Gives the lines gathered in [from, to): a line on its own as its bytes and then its CR LF,
// as each line is written; several together in one piece.
void GiveLines(uint64_t from, uint64_t to, int lines, HeldSink& sink) {
  if (lines == 1 && to - from >= sizeof kLineEnd) {
    Give(from, to - sizeof kLineEnd, sink);
    Give(to - sizeof kLineEnd, to, sink);
  } else {
    Give(from, to, sink);
  }
}

// Everything before `to` is written: memory keeps only what follows.
void LetGo(uint64_t to) {
  store.head = std::max(store.head, to);
  if (store.head > store.memoryStart) {
    DropFront(static_cast<std::size_t>(store.head - store.memoryStart));
  }
  std::erase_if(store.marks, [](uint64_t mark) { return mark <= store.head; });
}

}  // namespace

void BeginLine(int32_t number) {
  store.number = number;
  store.lineStart = store.end;
  if (number <= kLineStoreSlots) store.begins[static_cast<std::size_t>(number)] = store.end;
  if (number < kLineStoreSlots) return;
  ++store.overflowLines;
  // Every line from here on is page 68's and waits for it in the scratch file, and so do the
  // lines held before it; memory only gathers the writes.
  if (number == kLineStoreSlots) {
    MoveToScratch(store.end);
    store.room = std::min(store.size, MemoryLimit());
  }
}

LineSink& StoreSink() {
  return building_sink;
}

void EndLine() {
  if (store.length + sizeof kLineEnd > store.room) MakeRoomFor(sizeof kLineEnd);
  store.memory[store.length] = kLineEnd[0];
  store.memory[store.length + 1] = kLineEnd[1];
  store.length += sizeof kLineEnd;
  store.end += sizeof kLineEnd;
}

void WriteLines(int32_t first, int32_t last, HeldSink& sink) {
  if (first > last) return;
  uint64_t from = LineBegin(first);
  int lines = 0;
  for (int32_t number = first; number <= last; ++number) {
    // The step boundary before each line written; the lines before it are in the file then.
    if (check_point_requested != 0) {
      GiveLines(from, LineBegin(number), lines, sink);
      from = LineBegin(number);
      lines = 0;
      CheckPoint();
    }
    ++lines;
  }
  const uint64_t to = LineEnd(last);
  GiveLines(from, to, lines, sink);
  LetGo(to);
}

void WriteOverflow(HeldSink& sink) {
  if (store.overflowLines == 0) return;
  uint64_t from = std::max(store.head, LineBegin(kLineStoreSlots));
  for (uint64_t mark : store.marks) {
    if (mark <= from) continue;
    CheckPoint();
    Give(from, mark, sink);
    from = mark;
  }
  CheckPoint();
  Give(from, store.end, sink);
  LetGo(store.end);
  store.overflowLines = 0;
}

void SetOverflowFile(std::string_view name) {
  store.overflowFile = name;
}

bool HeldLinesInScratch(int& scratch, uint64_t& length) {
  // Only a scratch file that holds the held bytes from its first one on can become the file.
  if (store.scratch < 0 || store.head >= store.memoryStart || store.scratchStart != store.head) {
    return false;
  }
  MoveToScratch(store.end);
  scratch = store.scratch;
  length = store.end - store.head;
  return true;
}

void ScratchBecameFile() {
  store.scratch = -1;  // it is that file now
  store.scratchLength = 0;
  LetGo(store.end);
  store.overflowLines = 0;
}

int64_t OverflowLines() {
  return store.overflowLines;
}

std::size_t HeldBytes() {
  return store.length;
}

void ForgetLineStore() noexcept {
  // Field by field: a new Store would allocate its slots afresh.
  store.number = 0;
  store.lineStart = 0;
  store.head = 0;
  store.end = 0;
  store.memoryStart = 0;
  store.memory.reset();
  store.length = 0;
  store.size = 0;
  store.room = 0;
  store.scratch = -1;
  store.scratchLength = 0;
  store.scratchStart = 0;
  std::vector<uint64_t>().swap(store.marks);
  store.partLength = kPartLength;
  store.overflowLines = 0;
  store.overflowFile.clear();
}

void DropLineStore() noexcept {
  if (store.scratch >= 0) TheMachine().Files().Close(store.scratch);
  ForgetLineStore();
}

void SizeLineStore() {
  if (store.begins.size() == static_cast<std::size_t>(kLineStoreSlots) + 1) return;
  try {
    store.begins.resize(static_cast<std::size_t>(kLineStoreSlots) + 1);
  } catch (const std::bad_alloc&) {
    RunError(error_number::kOutOfMemory);
  }
}

void RecreateLineStore() {
  DropLineStore();
  SizeLineStore();
}

}  // namespace quirefold
