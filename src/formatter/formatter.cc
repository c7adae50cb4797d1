#include "formatter/formatter.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "formatter/count_display.h"
#include "formatter/line_store.h"
#include "formatter/page_files.h"
#include "formatter/source_reader.h"
#include "formatter/tail_page.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"

namespace quirefold {

Text SourcePath;

namespace {

bool lf_without_cr = false;
// The sources read to their end by the DOS rule that held an LF and no CR, each once.
std::vector<Text> lf_only_sources;

// However the run ends (a failure, F10, a signal), the text held goes and the line store's
// scratch file is closed.
struct LineStoreGuard {
  LineStoreGuard() = default;
  LineStoreGuard(const LineStoreGuard&) = delete;
  LineStoreGuard& operator=(const LineStoreGuard&) = delete;
  ~LineStoreGuard() { DropLineStore(); }
};

// The source has ended: whether it held an LF and no CR, and every such source read by the DOS
// rule once.
void NoteLineEnds(const SourceReader& reader) {
  lf_without_cr = LfWithoutCr(reader);
  if (lf_without_cr && reader.lineEnds == LineEnds::kDos &&
      std::find(lf_only_sources.begin(), lf_only_sources.end(), SourcePath) ==
          lf_only_sources.end()) {
    lf_only_sources.push_back(SourcePath);
  }
}

// When page 1 is due: the pages this source is likely to fill (its size against the bytes its
// first 60 lines took), with page 68, told ahead to the file services. Only a hint: where there
// is no memory for it, each page is looked up as it comes, as always.
void ExpectPages(const SourceReader& reader) {
  FileServices& files = TheMachine().Files();
  const uint64_t size = reader.size;
  const uint64_t taken = BytesTaken(reader);
  if (size == 0 || taken == 0) return;
  const auto pages = static_cast<int16_t>(std::min<uint64_t>(size / taken, kLastFullPage));
  try {
    std::vector<std::string> names;
    for (int16_t page = 1; page <= pages; ++page) names.push_back(PageName(page));
    names.push_back(PageName(kTailPage));
    files.ExpectNames(names);
  } catch (const std::bad_alloc&) {
  }
}

// Takes the bytes of lines read only to count them.
class DroppedLine final : public LineSink {
 public:
  void Piece(const uint8_t*, std::size_t) override {}
};

// The page the lines held at line `line` were bound for: the page in progress, or page 68 where
// the source ends before the line that writes that page. Told by reading on, the bytes dropped,
// where the source is a file (its end is not far); a source without a known end is not waited
// for, and the page in progress is named.
int16_t PageBoundFor(SourceReader& reader, int32_t line) {
  const auto inProgress = static_cast<int16_t>(line / kLinesPerPage + 1);
  if (reader.size == 0) return inProgress;
  DroppedLine dropped;
  ReadSourceLine(reader, dropped);  // the rest of the line being read
  for (int32_t next = line + 1; next <= kLinesPerPage * inProgress; ++next) {
    if (SourceAtEnd(reader)) return kTailPage;
    ReadSourceLine(reader, dropped);
  }
  return inProgress;
}

// Reads line LineCounter into the line store. Where the lines held meet the file-size limit in
// the scratch file, the failure names the page they were bound for.
void ReadHeldLine(SourceReader& reader) {
  try {
    BeginLine(LineCounter);
    ReadSourceLine(reader, StoreSink());
    EndLine();
  } catch (HeldLinesAtLimit& held) {
    held.failure.name = PageName(PageBoundFor(reader, held.line));
    RunFileError(held.error, held.failure, held.where);
  }
}

void ReadAndWritePages(const FormatSettings& settings) {
  CheckPoint();
  ResetFiles();
  CheckPoint();
  ShowText(24, 2, colour::kWhite, colour::kRed, "Output File:");
  CheckPoint();
  ShowText(9, 6, colour::kWhite, colour::kBlue, "Processing File:");
  RecoverTail(settings);
  CheckPoint();
  SourceReader reader;
  OpenSource(reader, SourcePath, settings.lineEnds, settings.fromStandardInput);
  CheckPoint();
  LineCounter = 1;
  CountDisplay count;
  for (;;) {
    CheckPoint();
    if (SourceAtEnd(reader)) {
      NoteLineEnds(reader);
      WriteTail(reader.identity, settings);
      return;
    }
    CheckPoint();
    ReadHeldLine(reader);
    CheckPoint();
    if (settings.showCount) ShowCount(count, LineCounter);
    CheckPoint();
    if (LineCounter % kLinesPerPage == 0) {
      const auto page = static_cast<int16_t>(LineCounter / kLinesPerPage);
      if (page == 1) ExpectPages(reader);
      WritePage(page);
      if (settings.pageWritten != nullptr) {
        settings.pageWritten(TheMachine().Files().StoredName(PageName(page)), FirstLineOf(page),
                             LastLineOf(page));
      }
    }
    CheckPoint();
    if (LineCounter == kFirstStreamedLine) break;
    ++LineCounter;
  }
  // From line 4020 on, every line is page 68's as it is read; it is kept once the source ends.
  ++LineCounter;
  TailStream tail;
  StreamTail(tail, reader, count, settings);
  NoteLineEnds(reader);
  KeepTail(tail, settings);
}

}  // namespace

void FormatSource(const FormatSettings& settings) {
  ForgetTailCommitted();
  lf_without_cr = false;
  const LineStoreGuard guard;
  SizeLineStore();
  try {
    ReadAndWritePages(settings);
  } catch (const std::bad_alloc&) {
    // No room for the text of the lines held: what is held goes first, so that the report
    // finds the little memory it needs.
    DropLineStore();
    RunError(error_number::kOutOfStringSpace);
  }
}

bool SourceHadLfWithoutCr() {
  return lf_without_cr;
}

std::string LfWithoutCrHints() {
  std::string hints;
  for (const Text& source : lf_only_sources) {
    hints += "quirefold: " + QuoteFileName(source) +
             ": holds LF but no CR, so it was read as one line; --lf reads Unix line ends\n";
  }
  return hints;
}

void ResetFormatterState() {
  ForgetTailCommitted();
  ForgetPutBackNotes();
  SourcePath.clear();
  FilePrefix.clear();
  LineCounter = 0;
  ForgetLineStore();
  lf_only_sources.clear();
  ForgetOwed();  // no page 68 of a run before is open
}

}  // namespace quirefold
