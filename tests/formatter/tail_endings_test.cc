// Page 68 at every end of a run, in both forms as their entry points put them together: a
// failure, F10, a signal (at a step boundary, in a wait, in the stop report's key wait), memory
// run out and an unexpected exception. Page 68 is put back as it was before anything is told (on
// the screen or on standard error) and before any key is waited for; a put-back that fails is
// told and reaches the exit status; and the program's machine is never left on one that is gone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "batch_command.h"
#include "command_line.h"
#include "program.h"
#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/check_point_request.h"
#include "screen_kit/platform/pc_keys.h"
#include "screen_kit/platform/run_ending.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

const std::string kOldTail = "old tail\r\n\x1A after the mark";

// SIGTERM, as the program's handlers note it.
void SignalArrives() {
  NoteEndingSignal(SIGTERM);
  RequestCheckPoint();
}

// What the run had told when page 68 was put back, and how often it was.
struct PutBackSeen {
  int count = 0;
  bool stderrWritten = false;  // anything on (captured) standard error
  bool reportShown = false;    // the stop report on the screen
};

// The host's files, with `atNth` run at the `nth` write to page 68: it sets off the run's end
// (a signal noted, F10 pressed, an exception thrown) or answers a failure (not forwarded, as if
// the write had not happened). With `stall`, the source has nothing ready once page 68 is open,
// and a signal arrives while the run waits for it. Each put-back of page 68 is watched, and
// answers `putBackError` instead where that is not 0 (not forwarded: the file services' own
// close then puts it back).
class EndingFiles final : public ForwardingFiles {
 public:
  EndingFiles(FileServices& real, int nth, std::function<int()> atNth, bool stall, int putBackError,
              PutBackSeen& seen)
      : ForwardingFiles(real),
        nth_(nth),
        atNth_(std::move(atNth)),
        stall_(stall),
        putBackError_(putBackError),
        seen_(seen) {}

  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
    if (stall_ && tail_ >= 0 && !stalled_) {
      stalled_ = true;
      count = 0;
      return kNotReadyYet;
    }
    return ForwardingFiles::Read(handle, buffer, capacity, count);
  }
  bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) override {
    if (stalled_) {
      SignalArrives();
      return false;
    }
    return ForwardingFiles::WaitForBytes(handle, wakeUps, milliseconds);
  }

  int OpenAppend(std::string_view name, int& handle) override {
    const int error = ForwardingFiles::OpenAppend(name, handle);
    if (error == 0 && name.ends_with("068.ASC")) tail_ = handle;
    return error;
  }
  int Write(int handle, const uint8_t* data, std::size_t count) override {
    if (handle == tail_ && ++writes_ == nth_) {
      if (const int error = atNth_(); error != 0) return Failed(error);
    }
    return ForwardingFiles::Write(handle, data, count);
  }
  int PutBackAppend(int handle) override {
    ++seen_.count;
    seen_.stderrWritten = std::ftell(stderr) != 0;
    const auto* machine = dynamic_cast<const ScriptedMachine*>(&TheMachine());
    seen_.reportShown =
        machine != nullptr && machine->ScreenText().find(" in module ") != std::string::npos;
    if (putBackError_ != 0) return Failed(putBackError_);
    return ForwardingFiles::PutBackAppend(handle);
  }
  FileFailure LastFailure() const override {
    if (!failed_) return ForwardingFiles::LastFailure();
    FileFailure failure;
    failure.name = "LTR068.ASC";
    return failure;
  }

 private:
  int Failed(int error) {
    failed_ = true;
    return error;
  }

  int nth_;
  std::function<int()> atNth_;
  bool stall_;
  bool stalled_ = false;
  int putBackError_;
  PutBackSeen& seen_;
  int tail_ = -1;
  int writes_ = 0;
  bool failed_ = false;
};

// The screen form's machine, waiting for keys where the console is not redirected; `atKeyWait`
// runs as each key is waited for.
class EndingMachine final : public WatchingMachine {
 public:
  using WatchingMachine::WatchingMachine;
  std::function<void()> atKeyWait;

 protected:
  void PumpInput(bool wait) override {
    if (wait && atKeyWait) atKeyWait();
    WatchingMachine::PumpInput(wait);
  }
};

enum class Form { kScreen, kCommandLine };

struct Case {
  const char* what;
  Form form;
  int lines;  // 130: page 68 written at the source's end; 4100: it grows from line 4020 on
  int nth;    // the write to page 68 the end comes at
  enum class End { kFailure, kF10, kSignal, kSignalInWait, kException, kOutOfMemory } end;
  int putBackError = 0;
  bool keyWait = false;          // the screen's stop report waits for a key
  bool signalAtKeyWait = false;  // and a signal ends that wait
};

struct Outcome {
  int status = -1;
  std::string err;
  std::optional<std::string> tail;  // page 68 once the run has ended
  std::optional<std::string> tailAtKeyWait;
  PutBackSeen seen;
};

class TailEndingsTest : public ::testing::Test {
 protected:
  TailEndingsTest() : sentinelFiles(), sentinel(sentinelFiles) {}
  ~TailEndingsTest() override { ForgetEndingSignal(); }

  Outcome Run(const Case& c) {
    TempDir dir;
    WriteHostFile(dir / "SRC.TXT", Lines(1, c.lines));
    WriteHostFile(dir / "LTR068.ASC", kOldTail);
    ForgetEndingSignal();
    Outcome outcome;
    EndingMachine* screen = nullptr;
    std::function<int()> atNth = [&]() -> int {
      switch (c.end) {
        case Case::End::kFailure: return error_number::kDiskFull;
        case Case::End::kF10: screen->Press(pc_key::kF10); return 0;
        case Case::End::kSignal: SignalArrives(); return 0;
        case Case::End::kSignalInWait: return 0;
        case Case::End::kException: throw std::runtime_error("the disk caught fire");
        case Case::End::kOutOfMemory: throw std::bad_alloc();
      }
      return 0;
    };
    const std::unique_ptr<FileServices> host = HostFilesIn(dir.path());
    auto files = std::make_unique<EndingFiles>(
        *host, c.nth, atNth, c.end == Case::End::kSignalInWait, c.putBackError, outcome.seen);
    // The program's machine before the run: the run must leave it so, whatever ends it.
    SetMachine(&sentinel);
    ::testing::internal::CaptureStderr();
    if (c.form == Form::kCommandLine) {
      outcome.status = RunBatchCommand(BatchRequest{"SRC.TXT", "ltr", false, files.get()});
    } else {
      ProgramHost programHost;
      programHost.armCommandLine = [] {};
      programHost.makeFiles = [&] { return std::unique_ptr<FileServices>(std::move(files)); };
      programHost.openScreen = [&](FileServices& onFiles, std::string&) {
        auto machine = std::make_unique<EndingMachine>(onFiles);
        screen = machine.get();
        machine->redirected = !c.keyWait;
        machine->Type("src.txt");
        machine->Type(pc_key::kEnter);
        machine->Type("ltr");
        machine->Type(pc_key::kEnter);
        machine->Type("n");  // the question, were the run to get so far; or the report's key
        machine->atKeyWait = [&outcome, &dir, &c, shown = machine.get()] {
          if (shown->ScreenText().find("Hit any key") == std::string::npos) return;
          outcome.tailAtKeyWait = ReadHostFile(dir / "LTR068.ASC");
          if (c.signalAtKeyWait) {
            SignalArrives();
            ThrowIfEnding();  // as the terminal's key wait ends on a signal
          }
        };
        return std::unique_ptr<Machine>(std::move(machine));
      };
      CommandLine line;
      line.form = CommandLine::Form::kScreen;
      outcome.status = RunForm(line, programHost);
    }
    outcome.err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(&TheMachine(), &sentinel) << "the program's machine is the one before the run";
    outcome.tail = ReadHostFile(dir / "LTR068.ASC");
    return outcome;
  }

  RecordingFiles sentinelFiles;
  ScriptedMachine sentinel;
};

TEST_F(TailEndingsTest, Page68IsPutBackBeforeAnythingIsTold) {
  using End = Case::End;
  const Case cases[] = {
      {"a failure while page 68 grows", Form::kScreen, 4100, 5, End::kFailure},
      {"a failure while the lines held go to page 68", Form::kScreen, 130, 5, End::kFailure},
      {"a failure, the report awaiting a key", Form::kScreen, 130, 5, End::kFailure, 0, true},
      {"a failure, a signal ending the report's key wait", Form::kScreen, 4100, 5, End::kFailure, 0,
       true, true},
      {"F10 while page 68 grows", Form::kScreen, 4100, 5, End::kF10},
      {"a signal while page 68 grows", Form::kScreen, 4100, 5, End::kSignal},
      {"a signal while page 68 waits for the source", Form::kScreen, 4100, 0, End::kSignalInWait},
      {"memory run out while page 68 grows", Form::kScreen, 4100, 5, End::kOutOfMemory},
      {"an exception while page 68 grows", Form::kScreen, 4100, 5, End::kException},
      {"an exception while the lines held go to page 68", Form::kScreen, 130, 5, End::kException},
      // The command line's machine asks for no step boundary of its own: page 68 gets line
      // 4020, then the rest of the source in one write; the lines held, in one.
      {"the command line: a failure while page 68 grows", Form::kCommandLine, 4100, 2,
       End::kFailure},
      {"the command line: a failure at the source's end", Form::kCommandLine, 130, 1,
       End::kFailure},
      {"the command line: a signal while page 68 grows", Form::kCommandLine, 4100, 2, End::kSignal},
      {"the command line: a signal while page 68 waits for the source", Form::kCommandLine, 4100, 0,
       End::kSignalInWait},
      {"the command line: memory run out", Form::kCommandLine, 4100, 2, End::kOutOfMemory},
      {"the command line: an exception while page 68 grows", Form::kCommandLine, 4100, 2,
       End::kException},
      {"the command line: an exception at the source's end", Form::kCommandLine, 130, 1,
       End::kException},
  };
  const std::string signalLine = EndingLine(SIGTERM) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Run(c);
    EXPECT_EQ(outcome.tail, kOldTail) << "page 68 as it was";
    EXPECT_EQ(outcome.seen.count, 1) << "put back through its owner, once";
    EXPECT_FALSE(outcome.seen.stderrWritten) << "told before page 68 was put back";
    EXPECT_FALSE(outcome.seen.reportShown) << "the report shown before page 68 was put back";
    switch (c.end) {
      case End::kFailure:
      case End::kOutOfMemory: {
        EXPECT_EQ(outcome.status, c.signalAtKeyWait ? 128 + SIGTERM : 1);
        const std::string text = c.end == End::kFailure ? "Disk full" : "Out of string space";
        EXPECT_EQ(outcome.err.rfind(text + " in module ", 0), 0u) << outcome.err;
        if (c.end == End::kFailure) {
          EXPECT_NE(outcome.err.find("\nquirefold: LTR068.ASC: Disk full\n"), std::string::npos)
              << outcome.err;
        }
        if (c.signalAtKeyWait) {
          EXPECT_TRUE(outcome.err.ends_with(signalLine)) << outcome.err;
        }
        break;
      }
      case End::kF10:
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        break;
      case End::kSignal:
      case End::kSignalInWait:
        EXPECT_EQ(outcome.status, 128 + SIGTERM);
        EXPECT_EQ(outcome.err, signalLine);
        break;
      case End::kException:
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "quirefold: internal error: the disk caught fire\n");
        break;
    }
    if (c.keyWait) {
      EXPECT_EQ(outcome.tailAtKeyWait, kOldTail) << "page 68 as it was while the key is awaited";
    }
  }
}

// A put-back that fails is a failure of the run, told after page 68's own line: F10 ends with
// the stop report (status 1), a signal keeps its status and tells the failure before its own
// line, and an unexpected exception stays a failure. The file services' close still puts page 68
// back as it was, as the backstop.
TEST_F(TailEndingsTest, APutBackThatFailsIsTold) {
  using End = Case::End;
  constexpr int kMedia = error_number::kDiskMediaError;
  const std::string failure = "quirefold: LTR068.ASC: Disk-media error\n";
  const std::string signalLine = EndingLine(SIGTERM) + "\n";
  struct Expected {
    Case c;
    int status;
    std::string err;  // all of it, or with `reportFirst` what follows the stop report's line
    bool reportFirst = false;
  };
  const Expected cases[] = {
      {{"F10 while page 68 grows", Form::kScreen, 4100, 5, End::kF10, kMedia}, 1, failure, true},
      {{"a signal while page 68 grows", Form::kScreen, 4100, 5, End::kSignal, kMedia},
       128 + SIGTERM,
       failure + signalLine},
      {{"an exception while page 68 grows", Form::kScreen, 4100, 5, End::kException, kMedia},
       1,
       failure + "quirefold: internal error: the disk caught fire\n"},
      {{"the command line: a signal", Form::kCommandLine, 4100, 2, End::kSignal, kMedia},
       128 + SIGTERM,
       failure + signalLine},
      {{"the command line: an exception", Form::kCommandLine, 4100, 2, End::kException, kMedia},
       1,
       failure + "quirefold: internal error: the disk caught fire\n"},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.c.what);
    const Outcome outcome = Run(e.c);
    EXPECT_EQ(outcome.status, e.status);
    if (e.reportFirst) {
      EXPECT_EQ(outcome.err.rfind("Disk-media error in module ", 0), 0u) << outcome.err;
      EXPECT_TRUE(outcome.err.ends_with("\n" + e.err)) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, e.err);
    }
    EXPECT_EQ(outcome.seen.count, 1);
    EXPECT_EQ(outcome.tail, kOldTail) << "the close puts it back all the same";
  }
}

}  // namespace
}  // namespace quirefold::testing
