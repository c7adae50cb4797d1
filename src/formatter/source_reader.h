// Reading the source text file: the end-of-file test and the line-reading rule.
//
// The rule (DOS line ends, the default): CR ends a line and takes one LF right after it along;
// an LF that does not follow a line-ending CR is an ordinary byte, and so is a CR right after
// such an LF (or run of LFs); NUL is dropped (it still stands between its neighbours); Ctrl-Z
// or the physical end ends the file and the line being read; every other byte is kept as it is.
// With Unix line ends an LF ends a line too: LF, CR LF and a lone CR are each one line end (LF
// CR is two); NUL and Ctrl-Z keep their meaning.
#ifndef QUIREFOLD_FORMATTER_SOURCE_READER_H_
#define QUIREFOLD_FORMATTER_SOURCE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/text.h"
#include "dos_files/file_services.h"
#include "formatter/line_store.h"
#include "formatter/typed_source.h"

namespace quirefold {

// How the source's bytes end its lines. kDos: CR or CR LF ends a line, an LF on its own is an
// ordinary byte. kUnix: LF, CR LF and a lone CR each end a line. NUL and Ctrl-Z keep their
// meaning under both.
enum class LineEnds { kDos, kUnix };

// An open source file and its read-ahead.
struct SourceReader {
  int handle = -1;
  // Bytes [position, filled) of `buffer` (of `capacity` bytes) are read ahead and not yet used.
  std::unique_ptr<uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::size_t position = 0;
  std::size_t filled = 0;
  uint64_t readBefore = 0;  // bytes read before those in the buffer now
  // How much each read asks for, from the next read on.
  std::size_t readAhead = std::size_t{64} * 1024;
  bool ended = false;  // the physical end was met, or a Ctrl-Z stands at `position`
  LineEnds lineEnds = LineEnds::kDos;
  // Which line-end bytes the lines read so far held (an LF taken along by a CR is not looked at).
  bool sawLf = false;
  bool sawCr = false;
  // The file the source is, kept after it is closed (page 68 is opened then): no page file may
  // be it.
  FileIdentity identity;
  uint64_t size = 0;  // a file's size as it was opened; 0 where none is known (a pipe)
  // The source is the console the machine's keys come from: its text is typed (typed_source.h).
  bool typed = false;
  TypedSource typedText;
};

// Opens the file `path` (or, `fromStandardInput`, the program's standard input) for reading
// through the machine's file services, to be read by the rule `lineEnds`; a failure stops the
// run through RunError with the service's error number. A source that is the console the
// machine's keys come from is typed there (typed_source.h).
void OpenSource(SourceReader& reader, const Text& path, LineEnds lineEnds, bool fromStandardInput);

// True when no byte is left or the next one is Ctrl-Z; stays true from then on.
bool SourceAtEnd(SourceReader& reader);

// Reads the next line (after SourceAtEnd answered false) and gives its bytes to `sink`. A read
// error stops the run through RunError.
void ReadSourceLine(SourceReader& reader, LineSink& sink);

// Whole lines that are page bytes as they stand in the source, one stretch of the reader's
// buffer: valid until the next read.
struct PageLines {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  int64_t lines = 0;
};

// Takes, from the read position on, whole lines whose bytes are what a page file receives for
// them: each ended by CR LF, with no NUL, Ctrl-Z, CR or LF inside it (either rule reads such a
// line alike); as many as the bytes read ahead hold, or with `one`, at most one. None where the
// next line is no such line or is not read ahead whole: ReadSourceLine takes it. Reads nothing.
PageLines TakePageLines(SourceReader& reader, bool one);

// Bytes of the source taken so far, line ends and every byte the rule drops included.
inline uint64_t BytesTaken(const SourceReader& reader) {
  return reader.readBefore + reader.position;
}

// The lines read so far held an LF and no CR at all: a file with Unix line ends, which the DOS
// rule reads as one line.
bool LfWithoutCr(const SourceReader& reader);

}  // namespace quirefold

#endif  // QUIREFOLD_FORMATTER_SOURCE_READER_H_
