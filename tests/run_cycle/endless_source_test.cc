// Whole runs that wait on something outside: a source that never ends, page 68 held by another
// run. F10 still ends the program at once, however long the wait.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold {
namespace {

using testing::RunTest;
using testing::WatchingMachine;

// The host's files, except that ENDLESS.TXT has no end: every read fills the buffer with `fill`,
// or, `waiting`, has nothing to give yet (and a wait for it is a moment). Reading on and on
// without the run ever ending throws, so a deaf reader fails the test instead of hanging it.
class EndlessSourceFiles final : public testing::ForwardingFiles {
 public:
  EndlessSourceFiles(FileServices& host, char fill, bool waiting)
      : ForwardingFiles(host), fill_(fill), waiting_(waiting) {}

  int OpenRead(std::string_view name, uint8_t mode, int& handle) override {
    if (name != "ENDLESS.TXT") return ForwardingFiles::OpenRead(name, mode, handle);
    handle = kEndless;
    return 0;
  }
  bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) override {
    if (handle != kEndless) return ForwardingFiles::WaitForBytes(handle, wakeUps, milliseconds);
    return FileServices::WaitForBytes(handle, wakeUps, milliseconds);
  }
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
    if (handle != kEndless) return ForwardingFiles::Read(handle, buffer, capacity, count);
    if (++reads > kReadLimit) throw std::runtime_error("the endless source was read on and on");
    if (waiting_) {
      count = 0;
      return kNotReadyYet;
    }
    std::memset(buffer, fill_, capacity);
    count = capacity;
    return 0;
  }
  int Close(int handle) override { return handle == kEndless ? 0 : ForwardingFiles::Close(handle); }

  int reads = 0;

 private:
  static constexpr int kEndless = 1000;
  static constexpr int kReadLimit = 2000;
  char fill_;
  bool waiting_;
};

class EndlessSourceTest : public RunTest {};

TEST_F(EndlessSourceTest, F10WhileAnEndlessLineIsReadEndsTheRunAtOnce) {
  struct Case {
    const char* what;
    char fill;
    bool waiting;
  } cases[] = {
      {"NUL bytes without end", '\0', false},
      {"a line of any length", 'x', false},
      {"a source that never has a byte ready", '\0', true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir here;
    const std::unique_ptr<FileServices> host = testing::HostFilesIn(here.path());
    EndlessSourceFiles files(*host, c.fill, c.waiting);
    WatchingMachine fresh(files);
    fresh.Type("endless.txt");
    fresh.Type(pc_key::kEnter);
    fresh.Type("ltr");
    fresh.Type(pc_key::kEnter);
    // Deep inside the first line (100 reads of 64 KiB, past the memory the store keeps), F10.
    uint64_t pressedAt = 0;
    fresh.onCheckPoint = [&](WatchingMachine& m) {
      if (pressedAt == 0 && files.reads == 100) {
        pressedAt = m.CheckPoints();
        m.Press(pc_key::kF10);
      }
    };

    const ProgramExit exit = RunProgram(fresh, settings);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.report, "");
    ASSERT_NE(pressedAt, 0u);
    EXPECT_LE(fresh.CheckPoints() - pressedAt, 1u) << "check points passed after F10";
    EXPECT_LE(files.reads, 101);
    // The line was never finished: no count, no page file; the screen is left as it was.
    EXPECT_EQ(fresh.RowText(10, 6, 20), "Line Count:    ");
    EXPECT_EQ(fresh.RowText(24, 2, 13), "Output File:");
    EXPECT_FALSE(testing::HostPathExists(here / "LTR068.ASC"));
  }
  SetMachine(&machine);
}

TEST_F(EndlessSourceTest, F10WhilePage68IsHeldByAnotherRunEndsTheWait) {
  testing::WriteHostFile(dir / "SRC.TXT", testing::Lines(1, 10));
  testing::WriteHostFile(dir / "LTR068.ASC", "older tail\r\n");
  // Another run appends to page 68 all the while.
  const std::unique_ptr<FileServices> other = testing::HostFilesIn(dir.path());
  int appending = -1;
  ASSERT_EQ(other->OpenAppend("LTR068.ASC", appending), 0);
  TypeLine("src.txt");
  TypeLine("ltr");
  // The run takes far fewer check points than this; the rest are the wait for page 68.
  constexpr uint64_t kWaitedLong = 400;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (m.CheckPoints() == kWaitedLong) m.Press(pc_key::kF10);
  };
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(machine.CheckPoints(), kWaitedLong);  // ended at the check point F10 came to
  // Page 68's undo record is the other run's: this one waits before its first line, since what
  // a killed run left of page 68 is undone before anything is written.
  EXPECT_EQ(machine.RowText(10, 17, 19), "   ") << "no line read yet";
  EXPECT_EQ(machine.RowText(24, 2, 25), "Output File:  LTR068.ASC") << "the page waited for";
  EXPECT_EQ(other->Close(appending), 0);
  EXPECT_EQ(testing::ReadHostFile(dir / "LTR068.ASC"), "older tail\r\n");
}

}  // namespace
}  // namespace quirefold
