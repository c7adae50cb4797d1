#include "formatter/source_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/quit_key.h"
#include "console/stop_report.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

// The bytes the rule looks at; all others are stored without a second glance.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  special[kNul] = special[kLf] = special[kCr] = special[kCtrlZ] = true;
  return special;
}();

// The first byte from `p` on that the rule looks at, or `end`. Every such byte is a control
// byte (below 20h), and text holds few of those: a block of bytes without one goes by at a
// compare, and only a block with one is looked at byte value by byte value.
const uint8_t* FindSpecial(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  auto controls = [&](__m128i bytes) {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes);
  };
  auto specials = [&](__m128i bytes) {
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, ctrlZ))));
  };
  while (end - p >= 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (end - p >= 32) {
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      if (_mm_movemask_epi8(_mm_or_si128(controls(first), controls(second))) == 0) {
        p += 32;
        continue;
      }
      if (const int mask = specials(first); mask != 0)
        return p + __builtin_ctz(static_cast<unsigned>(mask));
      if (const int mask = specials(second); mask != 0)
        return p + 16 + __builtin_ctz(static_cast<unsigned>(mask));
      p += 32;
      continue;
    }
    if (const int mask = specials(first); mask != 0)
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kSpecial[*p]) ++p;
  return p;
}

// Reads ahead once every byte read before has been used; false at the physical end. Each read
// is a step boundary of its own, so that however long a line is, and however long the source
// keeps it waiting, F10 and the termination signals take effect.
bool Refill(SourceReader& reader) {
  if (reader.ended) return false;
  if (reader.capacity != reader.readAhead) {
    reader.buffer.reset();  // the old one goes first
    reader.buffer = std::make_unique_for_overwrite<uint8_t[]>(reader.readAhead);
    reader.capacity = reader.readAhead;
  }
  Machine& machine = TheMachine();
  std::size_t count = 0;
  if (reader.typed) {
    count = ReadTyped(reader.typedText, reader.buffer.get(), reader.capacity);
  } else {
    for (;;) {
      CheckPoint();
      const int answer =
          machine.Files().Read(reader.handle, reader.buffer.get(), reader.capacity, count);
      if (answer != kNotReadyYet) {
        StopOnFileError(answer);
        break;
      }
      machine.WaitForSource(reader.handle);
    }
  }
  reader.readBefore += reader.filled;
  reader.position = 0;
  reader.filled = count;
  if (count == 0) reader.ended = true;
  return count != 0;
}

}  // namespace

void OpenSource(SourceReader& reader, const Text& path, LineEnds lineEnds, bool fromStandardInput) {
  reader = SourceReader{};
  reader.lineEnds = lineEnds;
  FileServices& files = TheMachine().Files();
  StopOnFileError(fromStandardInput ? files.OpenStandardInput(reader.handle)
                                    : files.OpenRead(path, 0x00, reader.handle));
  reader.identity = files.IdentifyHandle(reader.handle);
  reader.size = files.FileSize(reader.handle);
  reader.typed = TheMachine().TypesSource(reader.handle);
}

bool SourceAtEnd(SourceReader& reader) {
  if (reader.position == reader.filled && !Refill(reader)) return true;
  if (reader.buffer[reader.position] == kCtrlZ) {
    reader.ended = true;  // nothing from the Ctrl-Z on is ever read
    return true;
  }
  return reader.ended && reader.position == reader.filled;
}

namespace {

// The rule of `kRule` (see source_reader.h); one copy per rule keeps the choice out of the
// per-byte loop.
template <LineEnds kRule>
void ReadLine(SourceReader& reader, LineSink& sink) {
  bool afterLooseLf = false;  // the byte before was an LF stored in the line (DOS rule)
  for (;;) {
    if (reader.position == reader.filled && !Refill(reader)) return;
    const uint8_t* const start = reader.buffer.get();
    const uint8_t* const end = start + reader.filled;
    const uint8_t* run = start + reader.position;
    const uint8_t* p = run;
    while (p < end) {
      if (!kSpecial[*p]) {
        p = FindSpecial(p, end);
        afterLooseLf = false;
        continue;
      }
      const uint8_t byte = *p;
      if constexpr (kRule == LineEnds::kDos) {
        if (byte == kLf || (byte == kCr && afterLooseLf)) {
          // Stored: an LF, or a CR right after one (or after a run of them).
          (byte == kLf ? reader.sawLf : reader.sawCr) = true;
          afterLooseLf = byte == kLf;
          ++p;
          continue;
        }
      }
      // A byte that is not stored: NUL, Ctrl-Z or a line end.
      if (p > run) sink.Piece(run, static_cast<std::size_t>(p - run));
      afterLooseLf = false;
      if (byte == kNul) {
        run = ++p;
        continue;
      }
      if (byte == kCtrlZ) {
        reader.position = static_cast<std::size_t>(p - start);
        reader.ended = true;
        return;
      }
      reader.position = static_cast<std::size_t>(p + 1 - start);
      if (byte == kLf) {
        reader.sawLf = true;  // a line end only by the Unix rule
        return;
      }
      reader.sawCr = true;
      if (reader.position == reader.filled && !Refill(reader)) return;
      if (reader.buffer[reader.position] == kLf) ++reader.position;
      return;
    }
    if (p > run) sink.Piece(run, static_cast<std::size_t>(p - run));
    reader.position = reader.filled;
  }
}

// The control bytes (below 20h) among the `count` bytes at `p` (64 at most), one bit each.
uint64_t ControlBytes(const uint8_t* p, std::size_t count) {
#if defined(__SSE2__)
  if (count == 64) {
    const __m128i control = _mm_set1_epi8(0x1F);
    auto controls = [&](int at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<uint64_t>(static_cast<uint16_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes))));
    };
    return controls(0) | controls(16) << 16 | controls(32) << 32 | controls(48) << 48;
  }
#endif
  uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (p[i] < 0x20) bits |= uint64_t{1} << i;
  }
  return bits;
}

}  // namespace

PageLines TakePageLines(SourceReader& reader, bool one) {
  const uint8_t* const begin = reader.buffer.get() + reader.position;
  const uint8_t* const end = reader.buffer.get() + reader.filled;
  const uint8_t* taken = begin;  // the end of the last line taken
  int64_t lines = 0;
  auto took = [&] {
    const auto size = static_cast<std::size_t>(taken - begin);
    reader.position += size;
    if (lines > 0) reader.sawCr = true;
    return PageLines{begin, size, lines};
  };
  // Blocks of 64 bytes, each control byte in them looked at: a CR must have its LF right after
  // it, which goes with it; NUL, Ctrl-Z and any other CR or LF end the lines taken before the
  // line they stand in; the other control bytes (TAB) are text.
  uint64_t lfFirst = 0;  // 1: the block's first byte is the LF of a CR taken already
  for (const uint8_t* p = begin; p < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 64));
    uint64_t controls = ControlBytes(p, count) & ~lfFirst;
    lfFirst = 0;
    while (controls != 0) {
      const int at = __builtin_ctzll(static_cast<unsigned long long>(controls));
      const uint8_t* const byte = p + at;
      controls &= controls - 1;
      if (*byte != kCr || byte + 1 == end || byte[1] != kLf) {
        if (kSpecial[*byte]) return took();
        continue;
      }
      taken = byte + 2;
      ++lines;
      if (one) return took();
      if (at == 63) {
        lfFirst = 1;
      } else {
        controls &= controls - 1;  // the LF, the next control byte
      }
    }
    p += count;
  }
  return took();
}

void ReadSourceLine(SourceReader& reader, LineSink& sink) {
  if (reader.lineEnds == LineEnds::kUnix) {
    ReadLine<LineEnds::kUnix>(reader, sink);
  } else {
    ReadLine<LineEnds::kDos>(reader, sink);
  }
}

bool LfWithoutCr(const SourceReader& reader) {
  return reader.sawLf && !reader.sawCr;
}

}  // namespace quirefold
