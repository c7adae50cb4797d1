#include "formatter/source_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/quit_key.h"
#include "console/stop_report.h"
#include "formatter/byte_scan.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlZ = 0x1A;

// Reads ahead once every byte read before has been used; false at the physical end. Each read
// is a step boundary of its own, so that however long a line is, and however long the source
// keeps it waiting, F10 and the termination signals take effect.
bool Refill(SourceReader& reader) {
  if (reader.ended) return false;
  if (reader.capacity != reader.readAhead) {
    reader.buffer.reset();  // the old one goes first
    reader.buffer = std::make_unique_for_overwrite<uint8_t[]>(reader.readAhead);
    reader.capacity = reader.readAhead;
  }
  Machine& machine = TheMachine();
  std::size_t count = 0;
  if (reader.typed) {
    count = ReadTyped(reader.typedText, reader.buffer.get(), reader.capacity);
  } else {
    for (;;) {
      CheckPoint();
      const int answer =
          machine.Files().Read(reader.handle, reader.buffer.get(), reader.capacity, count);
      if (answer != kNotReadyYet) {
        StopOnFileError(answer);
        break;
      }
      machine.WaitForSource(reader.handle);
    }
  }
  reader.readBefore += reader.filled;
  reader.position = 0;
  reader.filled = count;
  if (count == 0) reader.ended = true;
  return count != 0;
}

}  // namespace

void OpenSource(SourceReader& reader, const Text& path, LineEnds lineEnds, bool fromStandardInput) {
  reader = SourceReader{};
  reader.lineEnds = lineEnds;
  FileServices& files = TheMachine().Files();
  StopOnFileError(fromStandardInput ? files.OpenStandardInput(reader.handle)
                                    : files.OpenRead(path, 0x00, reader.handle));
  reader.identity = files.IdentifyHandle(reader.handle);
  reader.size = files.FileSize(reader.handle);
  reader.typed = TheMachine().TypesSource(reader.handle);
}

bool SourceAtEnd(SourceReader& reader) {
  if (reader.position == reader.filled && !Refill(reader)) return true;
  if (reader.buffer[reader.position] == kCtrlZ) {
    reader.ended = true;  // nothing from the Ctrl-Z on is ever read
    return true;
  }
  return reader.ended && reader.position == reader.filled;
}

namespace {

// The rule of `kRule` (see source_reader.h); one copy per rule keeps the choice out of the
// per-byte loop.
template <LineEnds kRule>
void ReadLine(SourceReader& reader, LineSink& sink) {
  bool afterLooseLf = false;  // the byte before was an LF stored in the line (DOS rule)
  for (;;) {
    if (reader.position == reader.filled && !Refill(reader)) return;
    const uint8_t* const start = reader.buffer.get();
    const uint8_t* const end = start + reader.filled;
    const uint8_t* run = start + reader.position;
    const uint8_t* p = run;
    while (p < end) {
      if (!IsSpecialByte(*p)) {
        p = FindSpecial(p, end);
        afterLooseLf = false;
        continue;
      }
      const uint8_t byte = *p;
      if constexpr (kRule == LineEnds::kDos) {
        if (byte == kLf || (byte == kCr && afterLooseLf)) {
          // Stored: an LF, or a CR right after one (or after a run of them).
          (byte == kLf ? reader.sawLf : reader.sawCr) = true;
          afterLooseLf = byte == kLf;
          ++p;
          continue;
        }
      }
      // A byte that is not stored: NUL, Ctrl-Z or a line end.
      if (p > run) sink.Piece(run, static_cast<std::size_t>(p - run));
      afterLooseLf = false;
      if (byte == kNul) {
        run = ++p;
        continue;
      }
      if (byte == kCtrlZ) {
        reader.position = static_cast<std::size_t>(p - start);
        reader.ended = true;
        return;
      }
      reader.position = static_cast<std::size_t>(p + 1 - start);
      if (byte == kLf) {
        reader.sawLf = true;  // a line end only by the Unix rule
        return;
      }
      reader.sawCr = true;
      if (reader.position == reader.filled && !Refill(reader)) return;
      if (reader.buffer[reader.position] == kLf) ++reader.position;
      return;
    }
    if (p > run) sink.Piece(run, static_cast<std::size_t>(p - run));
    reader.position = reader.filled;
  }
}

}  // namespace

PageLines TakePageLines(SourceReader& reader, bool one) {
  const uint8_t* const begin = reader.buffer.get() + reader.position;
  const LineStretch taken = PageLineStretch(begin, reader.buffer.get() + reader.filled, one);
  reader.position += taken.size;
  if (taken.lines > 0) reader.sawCr = true;
  return PageLines{begin, taken.size, taken.lines};
}

void ReadSourceLine(SourceReader& reader, LineSink& sink) {
  if (reader.lineEnds == LineEnds::kUnix) {
    ReadLine<LineEnds::kUnix>(reader, sink);
  } else {
    ReadLine<LineEnds::kDos>(reader, sink);
  }
}

bool LfWithoutCr(const SourceReader& reader) {
  return reader.sawLf && !reader.sawCr;
}

}  // namespace quirefold
