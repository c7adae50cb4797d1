// The console as the source: where the program reads the very console (the terminal) that its
// keys come from, the source's text is typed through the machine's keyboard rather than read
// from the host beside it, so that the keys stay the program's: F10 ends the run, and while the
// screen cannot be seen every other key is refused, as anywhere else. The same on every host.
//
// A line goes to the source when Enter ends it, as DOS's console gives one: its characters, then
// CR LF. Backspace takes back the last character typed into it, and is refused with a bell at
// its start, as a key without a character is (a function key, an arrow). Every other key is its
// character, Ctrl+Z too: so Ctrl+Z then Enter ends the source, as the reading rule ends a file
// at a Ctrl-Z. Nothing typed is shown: the screen stays as the program draws it, and the line
// count tells each line taken.
#ifndef QUIREFOLD_FORMATTER_TYPED_SOURCE_H_
#define QUIREFOLD_FORMATTER_TYPED_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quirefold {

struct TypedSource {
  std::string line;       // typed, not yet ended
  std::string given;      // lines ended, not yet read
  std::size_t taken = 0;  // bytes of `given` read
};

// Up to `capacity` (at least 1) bytes of the lines typed, waiting until Enter has ended one; the
// wait keeps to step boundaries. Never 0: the source ends only by its Ctrl-Z.
std::size_t ReadTyped(TypedSource& typed, uint8_t* into, std::size_t capacity);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_TYPED_SOURCE_H_
