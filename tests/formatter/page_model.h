// A plain model of how a source becomes page files, written byte by byte from the rules, for
// comparing the formatter's files against.
#ifndef QUIREFOLD_TESTS_FORMATTER_PAGE_MODEL_H_
#define QUIREFOLD_TESTS_FORMATTER_PAGE_MODEL_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quirefold::testing {

// The lines of a source: CR (with one LF after it) ends a line; an LF not right after a
// line-ending CR is kept, and so is a CR right after such LFs; NUL is dropped; Ctrl-Z or the
// end ends everything. With `unixEnds` an LF ends a line as well.
inline std::vector<std::string> ModelLines(const std::string& bytes, bool unixEnds = false) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  auto atEnd = [&] { return i >= bytes.size() || bytes[i] == '\x1A'; };
  while (!atEnd()) {
    std::string line;
    bool afterLf = false;
    while (!atEnd()) {
      const char c = bytes[i++];
      if (c == '\n' && unixEnds) break;
      if (c == '\r' && (!afterLf || unixEnds)) {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      afterLf = c == '\n';
      if (c != '\0') line.push_back(c);
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines, each ended by CR LF: a source whose lines are these, or a page that holds them.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The bytes up to the end (the first Ctrl-Z) hold an LF and no CR.
inline bool ModelLfWithoutCr(const std::string& bytes) {
  const std::string read = bytes.substr(0, bytes.find('\x1A'));
  return read.find('\n') != std::string::npos && read.find('\r') == std::string::npos;
}

// The page files (name -> content) after one run over `lines` with `prefix`; page 68 is
// added to `oldTail` (nothing when there was no page 68 before).
inline std::map<std::string, std::string> ModelPages(const std::vector<std::string>& lines,
                                                     const std::string& prefix,
                                                     const std::string& oldTail = "") {
  auto name = [&](int page) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", page);
    return prefix + digits + ".ASC";
  };
  std::map<std::string, std::string> pages;
  const int n = static_cast<int>(lines.size());
  const int written = std::min(n / 60, 67);
  // Line numbers count from 1.
  auto line = [&](int number) -> const std::string& {
    return lines[static_cast<std::size_t>(number - 1)];
  };
  for (int page = 1; page <= written; ++page) {
    std::string& text = pages[name(page)];
    for (int number = page == 1 ? 1 : 60 * (page - 1); number <= 60 * page - 1; ++number) {
      text += line(number) + "\r\n";
    }
  }
  std::string tail = oldTail;
  for (int number = written == 0 ? 1 : 60 * written; number <= n; ++number) {
    tail += line(number) + "\r\n";
  }
  pages[name(68)] = tail;
  return pages;
}

// `count` lines of random length (0 to `maxLength`) ended by CR LF; with `oddBytes`, the
// lines also hold lone CRs, LFs, NULs, TABs and high bytes (no Ctrl-Z).
inline std::string RandomSource(std::mt19937& random, int count, int maxLength, bool oddBytes) {
  static const char kOdd[] = {'\r', '\n', '\0', '\t', '\xB3', ' '};
  std::string source;
  for (int line = 0; line < count; ++line) {
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    for (int i = 0; i < length; ++i) {
      if (oddBytes && random() % 8 == 0) {
        source.push_back(kOdd[random() % sizeof kOdd]);
      } else {
        source.push_back(static_cast<char>('a' + random() % 26));
      }
    }
    source += "\r\n";
  }
  return source;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_PAGE_MODEL_H_
