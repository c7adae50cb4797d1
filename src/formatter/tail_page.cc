#include "formatter/tail_page.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "console/console.h"
#include "formatter/line_store.h"
#include "formatter/page_files.h"
#include "formatter/page_names.h"
#include "screen_kit/platform/platform.h"

namespace quirefold {

namespace {

constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};

// Page 68's lines go from the read buffer straight to the file: reads large enough that each
// write passes the file's own buffer by.
constexpr std::size_t kTailReadAhead = std::size_t{1} << 20;

// Whether this run's page 68 has committed its append: from then on the pages are complete.
bool tail_committed = false;
// The lines for standard error of the pages put back as they were before a killed run.
std::string put_back_notes;

// What a run's end owes page 68 until it holds the whole tail: whatever the end (a failure, F10,
// a signal), it goes back as it was.
int PutBackUncommitted(int handle, RunEnd) {
  return TheMachine().Files().PutBackAppend(handle);
}

// What a run's end owes page 68 once it holds the whole tail, not yet committed: F10 keeps it
// (the user's end of a run whose source has ended), a failure or a signal puts it back, so that
// a status other than 0 finds it as it was. No wait here: where another run holds the name
// page 68 is to take, it goes back too.
int CommitOnQuit(int handle, RunEnd end) {
  FileServices& files = TheMachine().Files();
  if (end != RunEnd::kQuit) return files.PutBackAppend(handle);
  const int answer = files.CommitAppend(handle);
  if (answer != kNotReadyYet) {
    tail_committed = answer == 0;
    return answer;
  }
  return files.PutBackAppend(handle);
}

// Makes `attempt` (a call on page 68 `name`) until it no longer answers kNotReadyYet, as long as
// another run appends to the page. The wait keeps to step boundaries, so that F10 and the
// signals still act; the status bar names the page waited for meanwhile (and the settings'
// pageWaiting, once). The attempt's last answer.
template <typename Attempt>
int WhileAnotherAppends(const Text& name, const FormatSettings& settings, Attempt attempt) {
  int answer;
  for (bool told = false; (answer = attempt()) == kNotReadyYet;) {
    if (!told) {
      ShowPageName(name);
      if (settings.pageWaiting != nullptr) settings.pageWaiting(name);
      told = true;
    }
    TheMachine().WaitForSource(-1);
    CheckPoint();
  }
  return answer;
}

// Opens page 68 for appending, waiting while another run appends to it. From the moment it
// opens it is not kept (KeepAppended), so that a close the run's end does not settle puts it back
// too; what the end owes is `settle`'s.
int OpenForAppending(const Text& name, int (*settle)(int, RunEnd), const FormatSettings& settings) {
  FileServices& files = TheMachine().Files();
  int handle = -1;
  StopOnFileError(
      WhileAnotherAppends(name, settings, [&] { return files.OpenAppend(name, handle); }));
  OweAtEnd(OwedAtEnd{.settle = settle, .handle = handle});
  StopOnFileError(files.KeepAppended(handle, false));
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

void Write(int handle, const uint8_t* data, std::size_t count) {
  StopOnFileError(TheMachine().Files().Write(handle, data, count));
}

// The bytes of a line read by the rule, as pieces.
class LineToTail final : public LineSink {
 public:
  explicit LineToTail(int handle) : handle_(handle) {}
  void Piece(const uint8_t* data, std::size_t count) override { Write(handle_, data, count); }

 private:
  int handle_;
};

// Page 68 holds the whole tail, lines `first` to `last`: told first (a listing that fails
// still puts it back), then kept, its append committed. Where another run appends to the page
// this one names, the wait keeps to step boundaries, as the open's does. Then nothing is owed
// any more, and every other file is closed.
void CommitTail(int handle, const FormatSettings& settings, int32_t first, int32_t last) {
  if (settings.pageWritten != nullptr) {
    settings.pageWritten(TheMachine().Files().StoredName(PageName(kTailPage)), first, last);
  }
  CheckPoint();
  FileServices& files = TheMachine().Files();
  int answer;
  while ((answer = files.CommitAppend(handle)) == kNotReadyYet) {
    TheMachine().WaitForSource(-1);
    CheckPoint();
  }
  // Kept, or put back by the failure: either way closed, and nothing more is owed.
  ForgetOwed();
  StopOnFileError(answer);
  tail_committed = true;
  RecreateLineStore();  // every line is written: the scratch file goes
  ResetFiles();
}

}  // namespace

bool TailCommitted() {
  return tail_committed;
}

void ForgetTailCommitted() {
  tail_committed = false;
}

void RecoverTail(const FormatSettings& settings) {
  CheckPoint();
  const Text name = PageName(kTailPage);
  FileServices& files = TheMachine().Files();
  bool putBack = false;
  // Another run appends to page 68 now: its undo record is its own, and waited for.
  StopOnFileError(
      WhileAnotherAppends(name, settings, [&] { return files.RecoverAppend(name, putBack); }));
  if (putBack) {
    put_back_notes += "quirefold: " + QuoteFileName(files.StoredName(name)) +
                      ": put back as it was before an interrupted run\n";
  }
}

std::string PutBackNotes() {
  return put_back_notes;
}

void ForgetPutBackNotes() {
  put_back_notes.clear();
}

void WriteTail(const FileIdentity& source, const FormatSettings& settings) {
  CheckPoint();
  ResetFiles();
  CheckPoint();
  const Text name = PageName(kTailPage);
  CheckPoint();
  RefuseTheSource(name, source);
  const int handle = OpenForAppending(name, &PutBackUncommitted, settings);
  CheckPoint();
  ShowPageName(name);
  PageSink sink(handle);
  // Every line read after the last page written, empty ones included: the source's blank lines
  // belong to its last part as much as to any other.
  const int32_t read = LineCounter - 1;
  const int32_t pagesWritten = std::min<int32_t>(read / kLinesPerPage, kLastFullPage);
  const int32_t first = pagesWritten == 0 ? 1 : kLinesPerPage * pagesWritten;
  WriteLines(first, read, sink);
  OweAtEnd(OwedAtEnd{.settle = &CommitOnQuit, .handle = handle});
  CheckPoint();
  CommitTail(handle, settings, first, read);
}

void StreamTail(TailStream& tail, SourceReader& reader, CountDisplay& count,
                const FormatSettings& settings) {
  CheckPoint();
  const Text name = PageName(kTailPage);
  CheckPoint();
  RefuseTheSource(name, reader.identity);
  CheckPoint();
  // Every other page is on the disk before page 68 grows, as when it is appended to at the end.
  StopOnFileError(TheMachine().Files().CommitAll());
  CheckPoint();
  // Until the source has ended page 68 is not kept: a run that ends before leaves it as it was.
  tail.handle = OpenForAppending(name, &PutBackUncommitted, settings);
  CheckPoint();
  ShowPageName(name);
  PageSink held(tail.handle);
  WriteLines(kFirstStreamedLine, kFirstStreamedLine, held);
  // Lines that are page bytes as they stand go from the read buffer together, as many as it
  // holds where no step boundary asks for attention at each line; any other line is read by
  // the rule into the page.
  reader.readAhead = kTailReadAhead;
  LineToTail pieces(tail.handle);
  for (;;) {
    CheckPoint();
    if (SourceAtEnd(reader)) {
      // Page 68 holds the whole tail now.
      OweAtEnd(OwedAtEnd{.settle = &CommitOnQuit, .handle = tail.handle});
      return;
    }
    CheckPoint();
    int64_t lines = 1;
    if (const PageLines run = TakePageLines(reader, check_point_requested != 0); run.lines > 0) {
      Write(tail.handle, run.data, run.size);
      lines = run.lines;
    } else {
      ReadSourceLine(reader, pieces);
      Write(tail.handle, kLineEnd, sizeof kLineEnd);
    }
    CheckPoint();
    // Past 2^31 - 1 lines the count stays put; every further line still joins page 68.
    constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
    const auto last = static_cast<int32_t>(std::min<int64_t>(LineCounter + lines - 1, kMost));
    if (settings.showCount) ShowCount(count, last);
    LineCounter = static_cast<int32_t>(std::min<int64_t>(int64_t{last} + 1, kMost));
  }
}

void KeepTail(TailStream& tail, const FormatSettings& settings) {
  CheckPoint();
  CommitTail(tail.handle, settings, kFirstStreamedLine, LineCounter - 1);
}

}  // namespace quirefold
