// The host's text on a POSIX host: the locale's bytes.
#include <langinfo.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "screen_kit/platform/cp437.h"
#include "screen_kit/platform/host_text.h"

namespace quirefold {

void WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string Cp437ToHostText(std::string_view bytes) {
  return Cp437ToDisplayText(bytes, std::string_view(nl_langinfo(CODESET)) == "UTF-8");
}

}  // namespace quirefold
