// Text for the user's shell: what the program tells on standard error, in the host's own text,
// which the host's reasons for a failure are given in. On a POSIX host that is the locale's
// bytes, written as they are; on Windows the console's output code page, shown as its characters
// where standard error is the console. Each host's file defines both.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_TEXT_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_TEXT_H_

#include <string>
#include <string_view>

namespace quirefold {

// Writes `text` (the host's text) on standard error.
void WriteStandardError(std::string_view text);

// The PC's bytes (code page 437) as the host's text, each shown as its glyph where the host's
// text can hold it (Cp437ToDisplayText).
std::string Cp437ToHostText(std::string_view bytes);

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_TEXT_H_
