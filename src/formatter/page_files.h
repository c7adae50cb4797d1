// Writing the page files 1 to 67 while the source is read (page 68, the tail, is tail_page's),
// and what every page file's writing shares.
//
// Page k (1 to 67) holds lines 1 to 59 (k = 1) or 60(k - 1) to 60k - 1 and is written when line
// 60k has been read. Each line is written as its bytes, then CR LF. At most one page file is
// open at a time. Failures stop the run through RunError; pages written before stay as they are.
#ifndef QUIREFOLD_FORMATTER_PAGE_FILES_H_
#define QUIREFOLD_FORMATTER_PAGE_FILES_H_

#include <cstddef>
#include <cstdint>

#include "console/text.h"
#include "formatter/line_store.h"

namespace quirefold {

// Writes slots first(k) to last(k) of the line store to page k (1 to 67), replacing what the
// file held, and empties them. LineCounter is left as it was.
void WritePage(int16_t page);

// Passes the held bytes of the lines written on to an open page file: each piece written, or
// copied from the line store's scratch file, through the file services; a failure stops the run.
class PageSink final : public HeldSink {
 public:
  explicit PageSink(int handle) : handle_(handle) {}
  void Bytes(const uint8_t* data, std::size_t count) override;
  void ScratchBytes(int scratch, uint64_t offset, uint64_t count) override;

 private:
  int handle_;
};

// The name of the page file being written, on the status bar behind "Output File:" (row 24,
// column 16, white on red).
void ShowPageName(const Text& name);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_PAGE_FILES_H_
