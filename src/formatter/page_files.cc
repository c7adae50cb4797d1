#include "formatter/page_files.h"

#include <algorithm>

#include "console/console.h"
#include "formatter/line_store.h"
#include "screen_kit/attr.h"
#include "screen_kit/output.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

PageReport ReportPageWritten = nullptr;
WaitReport ReportPageWaiting = nullptr;

namespace {

constexpr int16_t kStatusRow = 24;
constexpr int16_t kPageNameColumn = 16;

// Passes the held bytes of the lines written on to an open page file.
class PageSink final : public HeldSink {
 public:
  explicit PageSink(int handle) : handle_(handle) {}
  void Bytes(const uint8_t* data, std::size_t count) override {
    StopOnFileError(TheMachine().Files().Write(handle_, data, count));
  }
  void ScratchBytes(int scratch, uint64_t offset, uint64_t count) override {
    StopOnFileError(TheMachine().Files().AppendScratch(handle_, scratch, offset, count));
  }

 private:
  int handle_;
};

int OpenPage(int16_t page, bool append, const FileIdentity& source = {}) {
  CheckPoint();
  const Text name = PageName(page);
  CheckPoint();
  int handle = -1;
  FileServices& files = TheMachine().Files();
  // The source is never written. Pages 1 to 67 are opened while it is open, and the file
  // services refuse them; page 68 comes after it is closed, so it is compared here, by the
  // file it is rather than by its name.
  const FileIdentity existing = append ? files.IdentifyFile(name) : FileIdentity{};
  if (append && SameFile(existing, source)) {
    RunFileError(error_number::kFileAlreadyOpen,
                 FileFailure{.name = name, .hostError = 0, .reason = {}});
  }
  if (append && existing.inode == 0 && LinkHeldLines(name, handle)) {
    // A new page 68 whose lines waited in a scratch file: that file is the page now.
  } else if (append) {
    // Another run appending to page 68 goes first; the wait keeps to step boundaries, so that
    // F10 and the signals still act. The status bar names the page waited for meanwhile.
    int answer;
    for (bool told = false; (answer = files.OpenAppend(name, handle)) == kNotReadyYet;) {
      if (!told) {
        ShowText(kStatusRow, kPageNameColumn, colour::kWhite, colour::kRed, name);
        if (ReportPageWaiting != nullptr) ReportPageWaiting(name);
        told = true;
      }
      TheMachine().WaitForSource(-1);
      CheckPoint();
    }
    StopOnFileError(answer);
  } else {
    StopOnFileError(files.Create(name, handle));
  }
  CheckPoint();
  ShowText(kStatusRow, kPageNameColumn, colour::kWhite, colour::kRed, name);
  return handle;
}

}  // namespace

void WritePage(int16_t page) {
  const int handle = OpenPage(page, false);
  PageSink sink(handle);
  const int32_t first = page == 1 ? 1 : kLinesPerPage * (page - 1);
  const int32_t last = kLinesPerPage * page - 1;
  WriteLines(first, last, sink);  // empty lines too, as CR LF alone
  CheckPoint();
  StopOnFileError(TheMachine().Files().Close(handle));
  if (ReportPageWritten != nullptr) ReportPageWritten(PageName(page), first, last);
}

void WriteTail(const FileIdentity& source) {
  CheckPoint();
  ResetFiles();
  const int handle = OpenPage(kTailPage, true, source);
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
