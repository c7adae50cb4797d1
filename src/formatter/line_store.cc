#include "formatter/line_store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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
// The scratch file is written in pieces of at most this.
constexpr std::size_t kScratchWrite = 1u << 20;
constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};

// The held bytes are one stream in reading order, positions counted from the source's first
// line. [head, end) is held: [head, memoryStart) in the scratch file, where position p stands at
// offset p - scratchStart, and [memoryStart, end) in `memory`.
struct Store {
  std::vector<uint64_t> begins;  // begins[n]: where line n starts (1 to 4100); sized once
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
};

Store store;

// A new scratch file for held bytes from `start` on; one with bytes of its own goes.
void StartScratch(uint64_t start) {
  FileServices& files = TheMachine().Files();
  if (store.scratch >= 0 && store.scratchLength > 0) {
    files.Close(store.scratch);  // what it held is written; nothing of it is kept
    store.scratch = -1;
  }
  if (store.scratch < 0) StopOnFileError(files.CreateScratch(store.scratch));
  store.scratchLength = 0;
  store.scratchStart = start;
}

// The first `count` bytes in memory are no longer held there.
void DropFront(std::size_t count) {
  if (count == 0) return;
  std::memmove(store.memory.get(), store.memory.get() + count, store.length - count);
  store.length -= count;
  store.memoryStart += count;
}

// A failed write of the scratch file stops the run. One that met the file-size limit is told
// as the page's the lines held were bound for (HeldLinesAtLimit): the bytes it held back were
// that page's, which would have met it too. From line 4020 on that is page 68.
void StopOnScratchError(int error, SourcePlace where = CallerPlace()) {
  if (error == 0) return;
  FileFailure failure = TheMachine().Files().LastFailure();
  if (failure.fileSizeLimit && store.number < kLinesPerPage * kLastFullPage) {
    throw HeldLinesAtLimit{static_cast<int16_t>(error), failure, where, store.number};
  }
  if (failure.fileSizeLimit) failure.name = PageName(kTailPage);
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
  } else {
    MoveToScratch(store.end);
  }
}

// Room for `count` more bytes in memory: what is held moves to the scratch file past the budget,
// and memory grows in steps up to it, never past it.
void MakeRoomFor(std::size_t count) {
  const std::size_t limit = kMemoryBudget;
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
  return number < store.number ? LineBegin(number + 1) : store.end;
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
}

}  // namespace

void BeginLine(int32_t number) {
  store.number = number;
  store.lineStart = store.end;
  store.begins[static_cast<std::size_t>(number)] = store.end;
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
}

void DropLineStore() noexcept {
  if (store.scratch >= 0) TheMachine().Files().Close(store.scratch);
  ForgetLineStore();
}

void SizeLineStore() {
  if (store.begins.size() == static_cast<std::size_t>(kLineStoreSlots)) return;
  try {
    store.begins.resize(static_cast<std::size_t>(kLineStoreSlots));
  } catch (const std::bad_alloc&) {
    RunError(error_number::kOutOfMemory);
  }
}

void RecreateLineStore() {
  DropLineStore();
  SizeLineStore();
}

}  // namespace quirefold
