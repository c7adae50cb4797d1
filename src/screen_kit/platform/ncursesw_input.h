// Keys from the terminal: the bytes it sends, decoded into PC key strokes.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_INPUT_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_INPUT_H_

#include <chrono>
#include <vector>

#include "screen_kit/platform/key_decoder.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

struct TerminalInput {
  int fd = -1;
  KeyDecoder decoder;
  // How long bytes that may start a sequence wait for the rest (ESCDELAY).
  int escDelayMs = kEscDelayMs;
  // When the bytes pending in the decoder are taken as typed.
  std::chrono::steady_clock::time_point escDeadline{};
};

// Milliseconds until the bytes pending in the decoder are to be taken as typed (0 once that is
// due), and at most `atMost` (-1: no bound); `atMost` when nothing is pending.
int TimeoutForPendingKeys(const TerminalInput& input, int atMost);

// Teaches `decoder` the key sequences of the current terminal's terminfo entry, and those a
// terminal of type `term` (may be null) sends that its entry does not name (st's editing keys
// with the keypad numeric, rxvt's shifted function keys).
void AddTerminfoKeys(KeyDecoder& decoder, const char* term);

// One look at the terminal. With `wait`, sleeps until bytes or a signal arrive or pending bytes
// are due to be taken as typed; without, takes only what is there. Appends the strokes decoded
// to `strokes`. False when the terminal is gone, which is noted as a hang-up.
bool ReadTerminalKeys(TerminalInput& input, bool wait, std::vector<KeyStroke>& strokes);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_NCURSESW_INPUT_H_
