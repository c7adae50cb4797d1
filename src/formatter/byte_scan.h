// The scans of the source's bytes read ahead: where the next byte the reading rule looks at
// stands, and how far the lines that are page bytes as they stand go. Both look at every byte,
// several at a time with the widest vector instructions the processor has.
#ifndef QUIREFOLD_FORMATTER_BYTE_SCAN_H_
#define QUIREFOLD_FORMATTER_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace quirefold {

// Whether the rule looks at `byte`: NUL, LF, CR or Ctrl-Z. Every other byte is text.
inline constexpr bool IsSpecialByte(uint8_t byte) {
  return byte == 0x00 || byte == 0x0A || byte == 0x0D || byte == 0x1A;
}

// The first byte from `p` on that the rule looks at, or `end`.
const uint8_t* FindSpecial(const uint8_t* p, const uint8_t* end);

// The whole lines from `begin` on whose bytes are what a page file receives for them: each
// ended by CR LF, with no NUL, Ctrl-Z, CR or LF inside it. As many as [begin, end) holds, or with
// `one`, at most one; `size` is their bytes, line ends included.
struct LineStretch {
  std::size_t size = 0;
  int64_t lines = 0;
};
LineStretch PageLineStretch(const uint8_t* begin, const uint8_t* end, bool one);

// How many bytes the scans take at a step: one at a time, or with 16-, 32- or 64-byte vectors
// (the first byte the rule looks at is found with 32 at most). Each width gives the same
// answers; the widest the processor has is used unless a test asks for a narrower one
// (UseScanWidth, with no wider than WidestScan).
enum class ScanWidth : uint8_t { kBytes, k16, k32, k64 };
ScanWidth WidestScan();
void UseScanWidth(ScanWidth width);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_BYTE_SCAN_H_
