// Turns the bytes a terminal sends for key presses into the PC keyboard's key pairs.
//
// The xterm forms (CSI n;mod ~, CSI 1;mod X, SS3 X) and the common variants of tmux, screen,
// the Linux console and rxvt are known without help, because tmux sends xterm sequences whatever
// the pane's TERM says; a table of further sequences (filled from terminfo by the terminal
// backend) comes next. A lone Esc cannot be told from the start of a sequence until a short time
// has passed without more bytes: the decoder keeps such bytes pending, and its owner calls
// Timeout() once the delay has run out. The decoder itself never looks at a clock. Esc with a key
// after it within the delay is Alt with that key, as terminals send Alt.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_KEY_DECODER_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_KEY_DECODER_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen_kit/platform/platform.h"

namespace quirefold {

// How long to wait after a byte that may start a sequence before taking it as typed. Shorter
// delays split real sequences when the machine is loaded; longer ones make Esc slow, and take
// Esc and a key typed quickly after it as Alt with the key.
inline constexpr int kEscDelayMs = 50;
inline constexpr int kMaxEscDelayMs = 10000;

// The delay ESCDELAY asks for (`value`, milliseconds, as curses takes it; may be null): a number
// from 0 up, at most kMaxEscDelayMs; kEscDelayMs when unset or not a number.
int EscDelayFrom(const char* value);

class KeyDecoder {
 public:
  // `utf8`: typed characters beyond ASCII arrive as UTF-8 (else one byte each, taken as
  // Latin-1); either way they become the code-page-437 code with that glyph, or are dropped.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Adds a sequence that gives `key` (terminfo's khome, kLFT5, ...). The built-in forms are
  // tried first; among table entries the longest match wins. Empty sequences are ignored.
  void AddSequence(std::string_view bytes, Key key);
  // Adds a sequence the terminal sends for `key` where the built-in forms mean something else
  // (st's Delete, CSI P, is F1 there): read before them. Empty sequences are ignored.
  void AddOwnSequence(std::string_view bytes, Key key);

  // Takes in bytes as they arrived and appends the key strokes they complete to `out`. Bytes
  // that may still become a sequence stay pending. Sequences for keys the PC keyboard has no
  // pair for (and unknown sequences, whole) give nothing; a typed character the PC's code page
  // lacks gives pc_key::kUntypable.
  void Feed(std::string_view bytes, std::vector<KeyStroke>& out);
  // Are bytes pending that need Timeout() if nothing more comes?
  bool Pending() const { return !pending_.empty(); }
  // No byte arrived within the delay: what is pending is taken as typed (Esc, then the rest).
  void Timeout(std::vector<KeyStroke>& out);

 private:
  // Decodes from the front of pending_; `final` when no more bytes will complete a sequence.
  void Decode(bool final, std::vector<KeyStroke>& out);

  bool utf8_;
  std::string pending_;
  std::vector<std::pair<std::string, Key>> own_;
  std::vector<std::pair<std::string, Key>> table_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_KEY_DECODER_H_
