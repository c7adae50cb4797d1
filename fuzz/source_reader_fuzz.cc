// The source reader against a plain model of the line-reading rule, DOS and Unix line ends
// alike, on any bytes, with the file arriving in reads of any size, its lines taken by the rule
// or, where they are page bytes as they stand, as they stand (one or many at a time). Aborts on
// the first difference.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formatter/line_text.h"
#include "formatter/page_model.h"
#include "formatter/source_reader.h"
#include "screen_kit/platform/headless_platform.h"

namespace {

// One file held in memory, handed out at most `step` bytes per read.
class MemoryFiles final : public quirefold::FileServices {
 public:
  MemoryFiles(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  int OpenRead(std::string_view, uint8_t, int& handle) override {
    handle = 5;
    return 0;
  }
  int Create(std::string_view, int&) override { return 70; }
  int OpenAppend(std::string_view, int&) override { return 70; }
  int PutBackAppend(int) override { return 52; }
  int KeepAppended(int, bool) override { return 52; }
  int CommitAppend(int) override { return 52; }
  int RecoverAppend(std::string_view, bool& putBack) override {
    putBack = false;
    return 0;
  }
  int Read(int, uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
    count = std::min<std::size_t>({capacity, step_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return 0;
  }
  int Write(int, const uint8_t*, std::size_t) override { return 70; }
  int Close(int) override { return 0; }
  int CloseAll() override { return 0; }
  int CommitAll() override { return 0; }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size (1 to 127 bytes, or as much as asked for) and whether
  // lines that are page bytes are taken as they stand, one at a time or as many as there are.
  if (size < 2) return 0;
  const std::size_t step = (data[0] & 0x7F) == 0 ? SIZE_MAX : data[0] & 0x7F;
  const bool takeMany = (data[0] & 0x80) != 0;
  const bool takeAsTheyStand = (data[1] & 1) != 0;
  const std::string source(reinterpret_cast<const char*>(data + 2), size - 2);

  // The machine outlives the runs; each run gives it the file of its own.
  static MemoryFiles none({}, 1);
  static quirefold::HeadlessMachine machine(none);
  for (const quirefold::LineEnds rule : {quirefold::LineEnds::kDos, quirefold::LineEnds::kUnix}) {
    MemoryFiles files(source, step);
    machine.SetFiles(&files);
    quirefold::SetMachine(&machine);
    quirefold::SourceReader reader;
    quirefold::OpenSource(reader, "SRC.TXT", rule, false);
    std::vector<std::string> lines;
    while (!quirefold::SourceAtEnd(reader)) {
      const quirefold::PageLines run =
          takeAsTheyStand ? quirefold::TakePageLines(reader, !takeMany) : quirefold::PageLines{};
      if (run.lines == 0) {
        lines.push_back(quirefold::testing::ReadLineText(reader));
      } else {
        // Whole lines ended by CR LF, nothing else special in them.
        const std::string text(reinterpret_cast<const char*>(run.data), run.size);
        std::size_t from = 0;
        for (int64_t n = 0; n < run.lines; ++n) {
          const std::size_t at = text.find("\r\n", from);
          if (at == std::string::npos) std::abort();
          lines.push_back(text.substr(from, at - from));
          from = at + 2;
        }
        if (from != text.size() || (!takeMany && run.lines != 1)) std::abort();
      }
      if (lines.size() > source.size()) std::abort();  // every line uses up at least one byte
    }
    const bool unixEnds = rule == quirefold::LineEnds::kUnix;
    if (lines != quirefold::testing::ModelLines(source, unixEnds)) std::abort();
    if (quirefold::LfWithoutCr(reader) != quirefold::testing::ModelLfWithoutCr(source))
      std::abort();
    machine.SetFiles(nullptr);
    quirefold::SetMachine(nullptr);
  }
  return 0;
}
