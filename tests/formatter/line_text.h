// A source line read whole into a text, for tests that look at lines one by one (the formatter
// itself gives each line's pieces to the line store).
#ifndef QUIREFOLD_TESTS_FORMATTER_LINE_TEXT_H_
#define QUIREFOLD_TESTS_FORMATTER_LINE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "console/text.h"
#include "formatter/line_store.h"
#include "formatter/source_reader.h"

namespace quirefold::testing {

class TextSink final : public LineSink {
 public:
  explicit TextSink(Text& text) : text_(text) {}
  void Piece(const uint8_t* data, std::size_t count) override {
    text_.append(reinterpret_cast<const char*>(data), count);
  }

 private:
  Text& text_;
};

// The next line (after SourceAtEnd answered false), as ReadSourceLine gives it.
inline Text ReadLineText(SourceReader& reader) {
  Text line;
  TextSink sink(line);
  ReadSourceLine(reader, sink);
  return line;
}

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_FORMATTER_LINE_TEXT_H_
