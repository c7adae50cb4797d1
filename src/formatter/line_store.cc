#include "formatter/line_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/stop_report.h"
#include "formatter/formatter.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

int32_t LineCounter = 0;

namespace {

// Line text held in memory, the slots and the line being read together. Four MiB hold a page
// of 32,000-byte lines with room to spare; text beyond goes to the scratch file.
constexpr std::size_t kMemoryBudget = 4u << 20;
// A line in the scratch file is a series of chunks, each a 4-byte little-endian header (the
// length, and bit 31 when another chunk of the same line follows) and its bytes.
constexpr std::size_t kChunk = 1u << 20;
constexpr uint32_t kMoreFollows = 0x80000000u;
constexpr std::size_t kHeader = 4;
constexpr std::size_t kReadCache = 1u << 20;

struct Slot {
  Text text;  // the line, while it is in memory
  bool spilled = false;
  uint64_t offset = 0;  // in the scratch file: its first chunk
};

struct Store {
  std::vector<Slot> slots;  // kLineStoreSlots of them once sized
  std::size_t held = 0;     // bytes of the slots' text in memory

  int scratch = -1;
  uint64_t scratchEnd = 0;
  std::vector<uint8_t> cache;  // read-back of the scratch file
  uint64_t cacheOffset = 0;
  std::size_t cacheLength = 0;

  int64_t overflowLines = 0;
  uint64_t overflowNext = 0;  // offset of the oldest overflow line

  // The line being read. In memory it is plain text; once it goes to the scratch file,
  // `current` is the chunk being filled, its header first.
  int32_t number = 0;
  bool toScratch = false;
  Text current;
  uint64_t lineOffset = 0;
};

Store store;

void EnsureScratch() {
  if (store.scratch < 0) {
    StopOnFileError(TheMachine().Files().CreateScratch(store.scratch));
    store.scratchEnd = 0;
    store.cacheLength = 0;
  }
}

void StartChunk() {
  store.current.assign(kHeader, '\0');
}

// Writes `current` (header room and bytes) as one chunk.
void WriteChunk(bool more) {
  const std::size_t length = store.current.size() - kHeader;
  const uint32_t header = static_cast<uint32_t>(length) | (more ? kMoreFollows : 0);
  for (std::size_t i = 0; i < kHeader; ++i) {
    store.current[i] = static_cast<char>((header >> (8 * i)) & 0xFF);
  }
  StopOnFileError(TheMachine().Files().Write(
      store.scratch, reinterpret_cast<const uint8_t*>(store.current.data()), store.current.size()));
  store.scratchEnd += store.current.size();
  StartChunk();
}

// Moves the line read so far from memory to the scratch file.
void MoveLineToScratch() {
  EnsureScratch();
  Text bytes = std::move(store.current);
  store.toScratch = true;
  store.lineOffset = store.scratchEnd;
  StartChunk();
  store.current.append(bytes);
  WriteChunk(true);
}

// Hands bytes [offset, offset + count) of the scratch file to `sink` (or copies them to `copy`).
void ReadScratch(uint64_t offset, uint64_t count, LineSink* sink, uint8_t* copy) {
  while (count > 0) {
    if (offset < store.cacheOffset || offset >= store.cacheOffset + store.cacheLength) {
      store.cache.resize(kReadCache);
      std::size_t got = 0;
      StopOnFileError(
          TheMachine().Files().ReadAt(store.scratch, offset, store.cache.data(), kReadCache, got));
      if (got == 0) RunError(error_number::kDeviceIoError);  // the scratch file came back short
      store.cacheOffset = offset;
      store.cacheLength = got;
    }
    const std::size_t at = static_cast<std::size_t>(offset - store.cacheOffset);
    const std::size_t part =
        static_cast<std::size_t>(std::min<uint64_t>(count, store.cacheLength - at));
    if (sink != nullptr) {
      sink->Piece(store.cache.data() + at, part);
    } else {
      std::memcpy(copy, store.cache.data() + at, part);
      copy += part;
    }
    offset += part;
    count -= part;
  }
}

// Gives the line whose first chunk is at `offset` to `sink`; returns the offset after it.
uint64_t TakeScratchLine(uint64_t offset, LineSink& sink) {
  for (;;) {
    uint8_t bytes[kHeader];
    ReadScratch(offset, kHeader, nullptr, bytes);
    const uint32_t header =
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    const uint64_t length = header & ~kMoreFollows;
    ReadScratch(offset + kHeader, length, &sink, nullptr);
    offset += kHeader + length;
    if ((header & kMoreFollows) == 0) return offset;
  }
}

// Slot `number` of the store; the caller has checked that it is one (1 to 4100).
Slot& SlotOf(int32_t number) {
  return store.slots[static_cast<std::size_t>(number)];
}

void EmptySlot(Slot& slot) {
  store.held -= slot.text.size();
  // Swapped out, not assigned: assigning a short string keeps the old allocation.
  Text().swap(slot.text);
  slot = Slot{};
}

class BuildingSink final : public LineSink {
 public:
  void Piece(const uint8_t* data, std::size_t count) override {
    store.current.append(reinterpret_cast<const char*>(data), count);
    if (!store.toScratch) {
      if (store.held + store.current.size() > kMemoryBudget) MoveLineToScratch();
    } else if (store.current.size() >= kHeader + kChunk) {
      WriteChunk(true);
    }
  }
};

BuildingSink building_sink;

}  // namespace

void BeginLine(int32_t number) {
  store.number = number;
  store.current.clear();
  store.toScratch = false;
  if (number < kLineStoreSlots) {
    EmptySlot(SlotOf(number));
    return;
  }
  // The overflow is read back only at the end, so it goes to the scratch file at once.
  EnsureScratch();
  if (store.overflowLines == 0) store.overflowNext = store.scratchEnd;
  store.toScratch = true;
  store.lineOffset = store.scratchEnd;
  StartChunk();
}

LineSink& StoreSink() {
  return building_sink;
}

void EndLine() {
  if (store.toScratch) WriteChunk(false);
  if (store.number >= kLineStoreSlots) {
    ++store.overflowLines;
  } else {
    Slot& slot = SlotOf(store.number);
    if (store.toScratch) {
      slot.spilled = true;
      slot.offset = store.lineOffset;
    } else {
      // A line that came in one piece is taken over as it is; one grown piece by piece is
      // copied, so that no slot holds spare capacity.
      if (store.current.capacity() - store.current.size() <= store.current.size() / 4 + 64) {
        slot.text = std::move(store.current);
      } else {
        slot.text.assign(store.current);
      }
      store.held += slot.text.size();
    }
  }
  store.current.clear();
  if (store.current.capacity() > 2 * kChunk) Text().swap(store.current);
  store.toScratch = false;
}

void TakeSlot(int32_t slotNumber, LineSink& sink) {
  if (slotNumber < 1 || static_cast<std::size_t>(slotNumber) >= store.slots.size()) return;
  Slot& slot = SlotOf(slotNumber);
  if (slot.spilled) {
    TakeScratchLine(slot.offset, sink);
  } else if (!slot.text.empty()) {
    sink.Piece(reinterpret_cast<const uint8_t*>(slot.text.data()), slot.text.size());
  }
  EmptySlot(slot);
}

int64_t OverflowLines() {
  return store.overflowLines;
}

void TakeOverflowLine(LineSink& sink) {
  if (store.overflowLines == 0) return;
  store.overflowNext = TakeScratchLine(store.overflowNext, sink);
  --store.overflowLines;
}

std::size_t HeldBytes() {
  return store.held + (store.toScratch ? 0 : store.current.size());
}

void ForgetLineStore() noexcept {
  // Field by field: a new Store would allocate its slots afresh.
  for (Slot& slot : store.slots) {
    Text().swap(slot.text);
    slot.spilled = false;
    slot.offset = 0;
  }
  store.held = 0;
  store.scratch = -1;
  store.scratchEnd = 0;
  std::vector<uint8_t>().swap(store.cache);
  store.cacheOffset = 0;
  store.cacheLength = 0;
  store.overflowLines = 0;
  store.overflowNext = 0;
  store.number = 0;
  store.toScratch = false;
  Text().swap(store.current);
  store.lineOffset = 0;
}

void DropLineStore() noexcept {
  if (store.scratch >= 0) TheMachine().Files().Close(store.scratch);
  ForgetLineStore();
}

void SizeLineStore() {
  if (store.slots.size() == static_cast<std::size_t>(kLineStoreSlots)) return;
  try {
    store.slots.resize(kLineStoreSlots);
  } catch (const std::bad_alloc&) {
    RunError(error_number::kOutOfMemory);
  }
}

void RecreateLineStore() {
  DropLineStore();
  SizeLineStore();
}

}  // namespace quirefold
