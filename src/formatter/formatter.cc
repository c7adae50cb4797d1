#include "formatter/formatter.h"

#include <cstdint>
#include <limits>
#include <new>

#include "console/console.h"
#include "formatter/line_store.h"
#include "formatter/page_files.h"
#include "formatter/source_reader.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"

namespace quirefold {

Text SourcePath;
Text FilePrefix;
LineEnds SourceLineEnds = LineEnds::kDos;
bool SourceFromStandardInput = false;

namespace {

constexpr int32_t kLastTrigger = kLinesPerPage * kLastFullPage;  // 4020

bool lf_without_cr = false;

// However the run ends (a failure, F10, a signal), the text held goes and the line store's
// scratch file is closed.
struct LineStoreGuard {
  LineStoreGuard() = default;
  LineStoreGuard(const LineStoreGuard&) = delete;
  LineStoreGuard& operator=(const LineStoreGuard&) = delete;
  ~LineStoreGuard() { DropLineStore(); }
};

void ReadAndWritePages() {
  CheckPoint();
  ResetFiles();
  CheckPoint();
  ShowText(24, 2, colour::kWhite, colour::kRed, "Output File:");
  CheckPoint();
  ShowText(9, 6, colour::kWhite, colour::kBlue, "Processing File:");
  CheckPoint();
  SourceReader reader;
  OpenSource(reader, SourcePath);
  CheckPoint();
  LineCounter = 1;
  for (;;) {
    CheckPoint();
    if (SourceAtEnd(reader)) {
      lf_without_cr = LfWithoutCr(reader);
      WriteTail();
      return;
    }
    CheckPoint();
    BeginLine(LineCounter);
    ReadSourceLine(reader, StoreSink());
    EndLine();
    CheckPoint();
    ShowText(10, 17, colour::kWhite, colour::kBlue, NumberText(LineCounter));
    CheckPoint();
    if (LineCounter % kLinesPerPage == 0 && LineCounter <= kLastTrigger) {
      WritePage(static_cast<int16_t>(LineCounter / kLinesPerPage));
    }
    CheckPoint();
    // Past 2^31 - 1 lines the count stays put; every further line still joins page 68.
    if (LineCounter < std::numeric_limits<int32_t>::max()) ++LineCounter;
  }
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

void ResetFormatterState() {
  SourcePath.clear();
  FilePrefix.clear();
  LineCounter = 0;
  SourceIdentity = FileIdentity{};
  ForgetLineStore();
}

}  // namespace quirefold
