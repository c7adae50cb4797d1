#include "formatter/formatter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "formatter/line_store.h"
#include "formatter/page_files.h"
#include "formatter/source_reader.h"
#include "formatter/tail_page.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"
#include "screen_kit/platform/check_point_request.h"

namespace quirefold {

Text SourcePath;
LineEnds SourceLineEnds = LineEnds::kDos;
bool SourceFromStandardInput = false;
bool ShowLineCount = true;

namespace {

// Page 68's lines go from the read buffer straight to the file: reads large enough that each
// write passes the file's own buffer by.
constexpr std::size_t kTailReadAhead = std::size_t{1} << 20;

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

// The running count at row 10, column 17, white on blue, as NumberText gives it. Once shown, a
// count one higher changes only the digits its carry reaches, and only their cells are written,
// straight into the cells the whole count was shown in.
struct CountDisplay {
  // The count the cells hold; none yet (a value far below any count, and any count less one).
  int64_t shown = std::numeric_limits<int64_t>::min();
  std::array<char, 12> text{};
  std::size_t length = 0;
  ShownText cells;
};

constexpr int16_t kCountRow = 10;
constexpr int16_t kCountColumn = 17;

// Any count: the digits a carry reaches when it is one higher than the count shown, else the
// whole text (the first count, one digit more, any other).
void ShowCountCarried(CountDisplay& display, int32_t count) {
  const int64_t shown = display.shown;
  if (count == shown) return;  // the cells hold it already
  if (shown >= 0 && count == shown + 1) {
    // A blank and the digits: the carry stops at the blank at the latest.
    char* const text = display.text.data();
    const std::size_t length = display.length;
    std::size_t at = length - 1;
    while (text[at] == '9') text[at--] = '0';
    if (at > 0) {
      ++text[at];
      display.shown = count;
      display.cells.Change(at, std::string_view(text + at, length - at));
      return;
    }
  }
  const Text text = NumberText(count);
  display.cells.Show(kCountRow, kCountColumn, colour::kWhite, colour::kBlue, text);
  display.length = std::min(text.size(), display.text.size());
  std::copy_n(text.begin(), display.length, display.text.begin());
  display.shown = count;
}

void ShowCount(CountDisplay& display, int32_t count) {
  // Nine counts in ten are one higher than the count shown and change its last digit alone.
  if (count == display.shown + 1) {
    char& last = display.text[display.length - 1];
    const char digit = last;
    if (digit != '9') {
      last = static_cast<char>(digit + 1);
      display.shown = count;
      display.cells.ChangeLast(static_cast<char>(digit + 1));
      return;
    }
  }
  ShowCountCarried(display, count);
}

// The source has ended: whether it held an LF and no CR, and every such source once.
void NoteLineEnds(const SourceReader& reader) {
  lf_without_cr = LfWithoutCr(reader);
  if (lf_without_cr && SourceLineEnds == LineEnds::kDos &&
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
  const uint64_t size = files.FileSize(reader.handle);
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

// From line 4020 on, every line is page 68's as it is read. Lines that are page bytes as they
// stand go from the read buffer together, as many as it holds where no step boundary asks for
// attention at each line; any other line is read by the rule into the page.
void StreamTail(SourceReader& reader, CountDisplay& count) {
  TailStream tail;
  OpenTailStream(tail, reader.identity);
  reader.readAhead = kTailReadAhead;
  for (;;) {
    CheckPoint();
    if (SourceAtEnd(reader)) {
      NoteLineEnds(reader);
      CloseTailStream(tail);
      return;
    }
    CheckPoint();
    int64_t lines = 1;
    if (const PageLines run = TakePageLines(reader, check_point_requested != 0); run.lines > 0) {
      StreamToTail(tail, run.data, run.size);
      lines = run.lines;
    } else {
      ReadSourceLine(reader, tail);
      EndTailLine(tail);
    }
    CheckPoint();
    // Past 2^31 - 1 lines the count stays put; every further line still joins page 68.
    constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
    const auto last = static_cast<int32_t>(std::min<int64_t>(LineCounter + lines - 1, kMost));
    if (ShowLineCount) ShowCount(count, last);
    LineCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{last} + 1, kMost));
  }
}

void ReadAndWritePages() {
  CheckPoint();
  ResetFiles();
  CheckPoint();
  ShowText(24, 2, colour::kWhite, colour::kRed, "Output File:");
  CheckPoint();
  ShowText(9, 6, colour::kWhite, colour::kBlue, "Processing File:");
  CheckPoint();
  SourceReader reader;
  OpenSource(reader, SourcePath, SourceLineEnds, SourceFromStandardInput);
  CheckPoint();
  LineCounter = 1;
  CountDisplay count;
  for (;;) {
    CheckPoint();
    if (SourceAtEnd(reader)) {
      NoteLineEnds(reader);
      WriteTail(reader.identity);
      return;
    }
    CheckPoint();
    BeginLine(LineCounter);
    ReadSourceLine(reader, StoreSink());
    EndLine();
    CheckPoint();
    if (ShowLineCount) ShowCount(count, LineCounter);
    CheckPoint();
    if (LineCounter % kLinesPerPage == 0) {
      if (LineCounter == kLinesPerPage) ExpectPages(reader);
      WritePage(static_cast<int16_t>(LineCounter / kLinesPerPage));
    }
    CheckPoint();
    if (LineCounter == kFirstStreamedLine) break;
    ++LineCounter;
  }
  ++LineCounter;
  StreamTail(reader, count);
}

}  // namespace

void FormatSource() {
  lf_without_cr = false;
  const LineStoreGuard guard;
  SizeLineStore();
  try {
    ReadAndWritePages();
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
  SourcePath.clear();
  FilePrefix.clear();
  LineCounter = 0;
  ForgetLineStore();
  lf_only_sources.clear();
}

}  // namespace quirefold
