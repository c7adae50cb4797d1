// The terminal key decoder on any bytes a terminal might send (they come from outside), in reads
// of any size, with the Esc delay running out anywhere. Aborts when a property fails:
// - every stroke it gives is an ordinary key, and after a timeout nothing is left pending;
// - as long as the delay does not run out, how the bytes are split into reads changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "screen_kit/platform/key_decoder.h"
#include "screen_kit/platform/pc_keys.h"

namespace {

using quirefold::Key;
using quirefold::KeyDecoder;
using quirefold::KeyStroke;

// A table as terminfo fills it for xterm and the Linux console, with entries that are prefixes
// of each other and of the built-in forms.
KeyDecoder MakeDecoder(bool utf8) {
  KeyDecoder decoder(utf8);
  decoder.AddSequence("\x1bOP", quirefold::pc_key::F(1));
  decoder.AddSequence("\x1b[[A", quirefold::pc_key::F(1));
  decoder.AddSequence("\x1b[1;5D", quirefold::pc_key::kCtrlLeft);
  decoder.AddSequence("\x1b[H", quirefold::pc_key::kHome);
  decoder.AddSequence("\x1b[1~", quirefold::pc_key::kHome);
  decoder.AddSequence("\x7f", quirefold::pc_key::kBackspace);
  decoder.AddSequence("\x1b[3;5~", Key{0, 147});
  decoder.AddSequence("\x1b[3", Key{0, 83});
  return decoder;
}

std::vector<Key> KeysOf(const std::vector<KeyStroke>& strokes) {
  std::vector<Key> keys;
  for (const KeyStroke& stroke : strokes) {
    if (stroke.kind != KeyStroke::Kind::kKey) std::abort();
    keys.push_back(stroke.key);
  }
  return keys;
}

// The next read's length, 1 to 16 bytes, from a small generator seeded by the input.
std::size_t NextLength(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return 1 + ((state >> 16) % 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte: UTF-8 or not, and whether the delay runs out between reads; the second seeds
  // the read lengths.
  const bool utf8 = (data[0] & 1) != 0;
  const bool timeouts = (data[0] & 2) != 0;
  const uint32_t seed = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  KeyDecoder whole = MakeDecoder(utf8);
  std::vector<KeyStroke> wholeStrokes;
  whole.Feed(bytes, wholeStrokes);
  whole.Timeout(wholeStrokes);
  if (whole.Pending()) std::abort();

  KeyDecoder split = MakeDecoder(utf8);
  std::vector<KeyStroke> splitStrokes;
  uint32_t state = seed;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = NextLength(state);
    split.Feed(bytes.substr(at, length), splitStrokes);
    at += length;
    if (timeouts && (state & 0x100) != 0) {
      split.Timeout(splitStrokes);
      if (split.Pending()) std::abort();
    }
  }
  split.Timeout(splitStrokes);
  if (split.Pending()) std::abort();

  const std::vector<Key> wholeKeys = KeysOf(wholeStrokes);
  const std::vector<Key> splitKeys = KeysOf(splitStrokes);
  if (!timeouts && wholeKeys != splitKeys) std::abort();
  // Every key uses up at least one byte.
  if (wholeKeys.size() > bytes.size() || splitKeys.size() > bytes.size()) std::abort();
  return 0;
}
