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

constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};

// Opens page 68 for appending, waiting while another run appends to it. The wait keeps to
// step boundaries, so that F10 and the signals still act; the status bar names the page waited
// for meanwhile. With `kept` false it is not kept from the moment it opens (KeepAppended).
int OpenForAppending(const Text& name, bool kept) {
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
  if (!kept) StopOnFileError(files.KeepAppended(handle, false));
  return handle;
}

// The source is never written, whatever name reaches it: compared by the file it is rather
// than by its name (once it is closed, the file services cannot refuse it as they refuse pages
// 1 to 67).
void RefuseTheSource(const Text& name, const FileIdentity& source) {
  if (SameFile(TheMachine().Files().IdentifyFile(name), source)) {
    FileFailure failure;
    failure.name = name;
    RunFileError(error_number::kFileAlreadyOpen, failure);
  }
}

int OpenTail(const FileIdentity& source) {
  CheckPoint();
  const Text name = PageName(kTailPage);
  CheckPoint();
  RefuseTheSource(name, source);
  const int handle = OpenForAppending(name, true);
  CheckPoint();
  ShowPageName(name);
  return handle;
}

// Keeps page 68: its append commits. Where another run appends to the page this one names, the
// wait keeps to step boundaries, as the open's does.
void CommitTail(int handle) {
  FileServices& files = TheMachine().Files();
  int answer;
  while ((answer = files.CommitAppend(handle)) == kNotReadyYet) {
    TheMachine().WaitForSource(-1);
    CheckPoint();
  }
  StopOnFileError(answer);
}

void Write(int handle, const uint8_t* data, std::size_t count) {
  StopOnFileError(TheMachine().Files().Write(handle, data, count));
}

}  // namespace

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
  WriteLines(first, read, sink);
  CheckPoint();
  CommitTail(handle);
  RecreateLineStore();  // every line is written: the scratch file goes
  ResetFiles();
  if (ReportPageWritten != nullptr) ReportPageWritten(PageName(kTailPage), first, read);
}

void TailStream::Piece(const uint8_t* data, std::size_t count) {
  Write(handle, data, count);
}

void OpenTailStream(TailStream& tail, const FileIdentity& source) {
  CheckPoint();
  const Text name = PageName(kTailPage);
  CheckPoint();
  RefuseTheSource(name, source);
  CheckPoint();
  // Every other page is on the disk before page 68 grows, as when it is appended to at the end.
  StopOnFileError(TheMachine().Files().CommitAll());
  CheckPoint();
  // Until the source has ended page 68 is not kept: a run that ends before leaves it as it was.
  tail.handle = OpenForAppending(name, false);
  CheckPoint();
  ShowPageName(name);
  PageSink sink(tail.handle);
  WriteLines(kFirstStreamedLine, kFirstStreamedLine, sink);
}

void StreamToTail(TailStream& tail, const uint8_t* data, std::size_t count) {
  Write(tail.handle, data, count);
}

void EndTailLine(TailStream& tail) {
  Write(tail.handle, kLineEnd, sizeof kLineEnd);
}

void CloseTailStream(TailStream& tail) {
  // From here on page 68 holds the whole tail, and closing it keeps it.
  StopOnFileError(TheMachine().Files().KeepAppended(tail.handle, true));
  CheckPoint();
  CommitTail(tail.handle);
  RecreateLineStore();
  ResetFiles();
  if (ReportPageWritten != nullptr) {
    ReportPageWritten(PageName(kTailPage), kFirstStreamedLine, LineCounter - 1);
  }
}

}  // namespace quirefold
