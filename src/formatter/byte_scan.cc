#include "formatter/byte_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 32- and 64-byte vectors where the processor has them, asked at run time; not on Windows, whose
// compilers do not keep the stack aligned for them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define QUIREFOLD_SCAN_32 1
#define QUIREFOLD_TARGET_32 __attribute__((target("avx2,popcnt")))
#define QUIREFOLD_TARGET_64 __attribute__((target("avx512f,avx512bw,popcnt")))
#endif

namespace quirefold {

namespace {

constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

ScanWidth Supported() {
#if defined(QUIREFOLD_SCAN_32)
  // Asked while the program's statics are set up, perhaps before the run time has looked.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("popcnt")) return ScanWidth::k64;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ScanWidth::k32;
#endif
#if defined(__SSE2__)
  return ScanWidth::k16;
#else
  return ScanWidth::kBytes;
#endif
}

const ScanWidth kWidest = Supported();
ScanWidth width_used = kWidest;

const uint8_t* FindSpecialBytes(const uint8_t* p, const uint8_t* end) {
  while (p < end && !IsSpecialByte(*p)) ++p;
  return p;
}

// Every byte the rule looks at is a control byte (below 20h), and text holds few of those: a
// block of bytes without one goes by at a compare, and only a block with one is looked at byte
// value by byte value.
const uint8_t* FindSpecial16(const uint8_t* p, const uint8_t* end) {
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
  return FindSpecialBytes(p, end);
}

// The control bytes (below 20h) among the `count` bytes at `p` (64 at most), one bit each.
uint64_t ControlBytes(const uint8_t* p, std::size_t count, bool vectors) {
#if defined(__SSE2__)
  if (count == 64 && vectors) {
    const __m128i control = _mm_set1_epi8(0x1F);
    auto controls = [&](int at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<uint64_t>(static_cast<uint16_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes))));
    };
    return controls(0) | controls(16) << 16 | controls(32) << 32 | controls(48) << 48;
  }
#else
  (void)vectors;
#endif
  uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (p[i] < 0x20) bits |= uint64_t{1} << i;
  }
  return bits;
}

// PageLineStretch in blocks of 64 bytes, each control byte in them looked at: a CR must have
// its LF right after it, which goes with it; NUL, Ctrl-Z and any other CR or LF end the lines
// taken before the line they stand in; the other control bytes (TAB) are text.
LineStretch StretchByControls(const uint8_t* begin, const uint8_t* end, bool one, bool vectors) {
  const uint8_t* taken = begin;  // the end of the last line taken
  int64_t lines = 0;
  auto took = [&] { return LineStretch{static_cast<std::size_t>(taken - begin), lines}; };
  uint64_t lfFirst = 0;  // 1: the block's first byte is the LF of a CR taken already
  for (const uint8_t* p = begin; p < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 64));
    uint64_t controls = ControlBytes(p, count, vectors) & ~lfFirst;
    lfFirst = 0;
    while (controls != 0) {
      const int at = __builtin_ctzll(static_cast<unsigned long long>(controls));
      const uint8_t* const byte = p + at;
      controls &= controls - 1;
      if (*byte != kCr || byte + 1 == end || byte[1] != kLf) {
        if (IsSpecialByte(*byte)) return took();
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

#if defined(QUIREFOLD_SCAN_32)
QUIREFOLD_TARGET_32 const uint8_t* FindSpecial32(const uint8_t* p, const uint8_t* end) {
  const __m256i control = _mm256_set1_epi8(0x1F);
  const __m256i nul = _mm256_setzero_si256();
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
  while (end - p >= 64) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i controls =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, control), first),
                        _mm256_cmpeq_epi8(_mm256_min_epu8(second, control), second));
    if (_mm256_testz_si256(controls, controls) != 0) {
      p += 64;
      continue;
    }
    const __m256i halves[] = {first, second};
    for (const __m256i& bytes : halves) {
      const __m256i specials = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul), _mm256_cmpeq_epi8(bytes, lf)),
          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, ctrlZ)));
      if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(specials)); mask != 0) {
        return p + __builtin_ctz(mask);
      }
      p += 32;
    }
  }
  return FindSpecial16(p, end);
}

QUIREFOLD_TARGET_32 inline int64_t SumOfBytes32(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
         _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
}

// The bytes of [p, end) that follow whole 64-byte blocks of page lines, with the LFs among
// them counted into `lines`: each block is taken whole where every LF in it follows a CR and
// every CR is followed by an LF (the byte before `p` is looked at too, and must not be a CR
// whose LF is at `p`), with no NUL or Ctrl-Z. Returns where the first block not taken starts.
QUIREFOLD_TARGET_32 const uint8_t* WholeBlocks32(const uint8_t* p, const uint8_t* end,
                                                 int64_t& lines) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
  // Each byte of `counts` counts the LFs at its place in up to 127 blocks, two a block.
  __m256i counts = zero;
  int blocks = 0;
  for (; end - p >= 64; p += 64) {
    __m256i faults = zero;
    __m256i lfs = zero;
    for (const int half : {0, 32}) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
      const __m256i isLf = _mm256_cmpeq_epi8(bytes, lf);
      // An LF without a CR before it, or a byte other than an LF after a CR; NUL; Ctrl-Z.
      faults = _mm256_or_si256(
          faults, _mm256_or_si256(_mm256_xor_si256(isLf, _mm256_cmpeq_epi8(before, cr)),
                                  _mm256_or_si256(_mm256_cmpeq_epi8(bytes, zero),
                                                  _mm256_cmpeq_epi8(bytes, ctrlZ))));
      lfs = _mm256_add_epi8(lfs, isLf);
    }
    if (_mm256_testz_si256(faults, faults) == 0) break;
    counts = _mm256_sub_epi8(counts, lfs);
    if (++blocks == 127) {
      lines += SumOfBytes32(counts);
      counts = zero;
      blocks = 0;
    }
  }
  lines += SumOfBytes32(counts);
  return p;
}

// The same with 64-byte vectors: a block at a compare.
QUIREFOLD_TARGET_64 const uint8_t* WholeBlocks64(const uint8_t* p, const uint8_t* end,
                                                 int64_t& lines) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lf = _mm512_set1_epi8(kLf);
  const __m512i cr = _mm512_set1_epi8(kCr);
  const __m512i ctrlZ = _mm512_set1_epi8(kCtrlZ);
  for (; end - p >= 64; p += 64) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i before = _mm512_loadu_si512(p - 1);
    const uint64_t isLf = _mm512_cmpeq_epi8_mask(bytes, lf);
    const uint64_t faults = (isLf ^ _mm512_cmpeq_epi8_mask(before, cr)) |
                            _mm512_cmpeq_epi8_mask(bytes, zero) |
                            _mm512_cmpeq_epi8_mask(bytes, ctrlZ);
    if (faults != 0) break;
    lines += __builtin_popcountll(isLf);
  }
  return p;
}

// Lines as many as there are: the first as controls show them, so that the blocks start after
// an LF; then whole blocks; then, from the last line end before the first block not taken,
// controls again.
LineStretch StretchByBlocks(const uint8_t* begin, const uint8_t* end,
                            const uint8_t* (*wholeBlocks)(const uint8_t*, const uint8_t*,
                                                          int64_t&)) {
  LineStretch first = StretchByControls(begin, end, true, true);
  if (first.lines == 0) return first;
  int64_t lines = first.lines;
  const uint8_t* const stopped = wholeBlocks(begin + first.size, end, lines);
  // Every LF before `stopped` ends a line: the last one ends the lines counted (the first
  // line's, at least).
  const uint8_t* lastEnd = stopped - 1;
  while (*lastEnd != kLf) --lastEnd;
  const auto taken = static_cast<std::size_t>(lastEnd + 1 - begin);
  const LineStretch rest = StretchByControls(begin + taken, end, false, true);
  return LineStretch{taken + rest.size, lines + rest.lines};
}
#endif

}  // namespace

const uint8_t* FindSpecial(const uint8_t* p, const uint8_t* end) {
  switch (width_used) {
    case ScanWidth::kBytes: return FindSpecialBytes(p, end);
    case ScanWidth::k16: return FindSpecial16(p, end);
    case ScanWidth::k32:
    case ScanWidth::k64:
#if defined(QUIREFOLD_SCAN_32)
      return FindSpecial32(p, end);
#else
      break;
#endif
  }
  return FindSpecial16(p, end);
}

LineStretch PageLineStretch(const uint8_t* begin, const uint8_t* end, bool one) {
#if defined(QUIREFOLD_SCAN_32)
  if (width_used == ScanWidth::k64 && !one) return StretchByBlocks(begin, end, WholeBlocks64);
  if (width_used == ScanWidth::k32 && !one) return StretchByBlocks(begin, end, WholeBlocks32);
#endif
  return StretchByControls(begin, end, one, width_used != ScanWidth::kBytes);
}

ScanWidth WidestScan() {
  return kWidest;
}

void UseScanWidth(ScanWidth width) {
  width_used = std::min(width, kWidest);
}

}  // namespace quirefold
