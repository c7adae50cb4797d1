/*
 * Creates one numbered page file, has the line store feed that page's lines through a sink into
 * it, then closes it, handing each file-service answer to StopOnFileError.
 */
#include "formatter/page_files.h"

#include "console/console.h"
#include "formatter/line_store.h"
#include "formatter/page_names.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr int16_t kStatusRow = 24;
constexpr int16_t kPageNameColumn = 16;

int OpenPage(int16_t page) {
  CheckPoint();
  const Text name = PageName(page);
  CheckPoint();
  int handle = -1;
  // The source is open meanwhile, and the file services refuse to write it.
  StopOnFileError(TheMachine().Files().Create(name, handle));
  CheckPoint();
  // Comes after the create's check, so a failed create leaves the status bar as it was.
  ShowPageName(name);
  return handle;
}

}  // namespace

void PageSink::Bytes(const uint8_t* data, std::size_t count) {
  StopOnFileError(TheMachine().Files().Write(handle_, data, count));
}

void PageSink::ScratchBytes(int scratch, uint64_t offset, uint64_t count) {
  StopOnFileError(TheMachine().Files().AppendScratch(handle_, scratch, offset, count));
}

void ShowPageName(const Text& name) {
  ShowText(kStatusRow, kPageNameColumn, colour::kWhite, colour::kRed, name);
}

void WritePage(int16_t page) {
  const int handle = OpenPage(page);
  PageSink sink(handle);
  WriteLines(FirstLineOf(page), LastLineOf(page), sink);  // empty lines too, as CR LF alone
  CheckPoint();
  // A failure told only at the close stops the run too.
  StopOnFileError(TheMachine().Files().Close(handle));
}

}  // namespace quirefold
