#include "formatter/tail_page.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "formatter/line_store.h"
#include "formatter/page_files.h"
#include "formatter/page_names.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

WaitReport ReportPageWaiting = nullptr;

namespace {

// Where page 68 does not exist yet and every line it is to receive waits in the line store's
// scratch file, that file becomes page 68: true, with `handle` the page opened for appending.
bool NameHeldLines(const Text& name, int& handle) {
  int scratch = -1;
  uint64_t length = 0;
  if (!HeldLinesInScratch(scratch, length)) return false;
  if (!TheMachine().Files().NameScratch(scratch, length, name, handle)) return false;
  ScratchBecameFile();
  return true;
}

// Opens page 68 for appending, waiting while another run appends to it. The wait keeps to
// step boundaries, so that F10 and the signals still act; the status bar names the page waited
// for meanwhile.
int OpenForAppending(const Text& name) {
  FileServices& files = TheMachine().Files();
  int handle = -1;
  int answer;
  for (bool told = false; (answer = files.OpenAppend(name, handle)) == kNotReadyYet;) {
    if (!told) {
      ShowPageName(name);
      if (ReportPageWaiting != nullptr) ReportPageWaiting(name);
      told = true;
    }
    TheMachine().WaitForSource(-1);
    CheckPoint();
  }
  StopOnFileError(answer);
  return handle;
}

int OpenTail(const FileIdentity& source) {
  CheckPoint();
  const Text name = PageName(kTailPage);
  CheckPoint();
  // The source is never written. It is closed by now, so the file services cannot refuse it
  // as they refuse pages 1 to 67: it is compared here, by the file it is rather than by its
  // name.
  const FileIdentity existing = TheMachine().Files().IdentifyFile(name);
  if (SameFile(existing, source)) {
    FileFailure failure;
    failure.name = name;
    RunFileError(error_number::kFileAlreadyOpen, failure);
  }
  int handle = -1;
  if (existing.inode != 0 || !NameHeldLines(name, handle)) handle = OpenForAppending(name);
  CheckPoint();
  ShowPageName(name);
  return handle;
}

}  // namespace

void PrepareTail() {
  SetOverflowFile(PageName(kTailPage));
}

void WriteTail(const FileIdentity& source) {
  CheckPoint();
  ResetFiles();
  const int handle = OpenTail(source);
  PageSink sink(handle);
  // Every line read after the last page written, empty ones included: the source's blank lines
  // belong to its last part as much as to any other.
  const int32_t read = LineCounter - 1;
  const int32_t pagesWritten = std::min<int32_t>(read / kLinesPerPage, kLastFullPage);
  const int32_t first = pagesWritten == 0 ? 1 : kLinesPerPage * pagesWritten;
  const int32_t last = std::min<int32_t>(read, kLineStoreSlots - 1);
  WriteLines(first, last, sink);
  WriteOverflow(sink);
  CheckPoint();
  RecreateLineStore();  // every line is written: the scratch file goes
  ResetFiles();
  if (ReportPageWritten != nullptr) ReportPageWritten(PageName(kTailPage), first, read);
}

}  // namespace quirefold
