// Whole runs in a heap that is counted and limited: the text held stays under its budget, and
// memory running out ends the run in the stop report with nothing torn and nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formatter/faults_fixture.h"
#include "formatter/line_store.h"
#include "formatter/page_model.h"
#include "formatter/page_names.h"
#include "heap_limit.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold::testing {
namespace {

TEST_F(FaultsTest, TextHeldStaysUnderTheBudgetAtEveryCheckPoint) {
  // 70 lines of 256 KiB: a page of them is 15 MiB, far more than may be held.
  std::vector<std::string> lines;
  for (int n = 1; n <= 70; ++n)
    lines.push_back(std::string(256 << 10, static_cast<char>('a' + n % 26)));
  Arrange(Join(lines));
  machine.Type("N");
  const std::size_t heapBefore = HeapInUse();
  std::size_t mostHeld = 0, mostHeap = 0;
  machine.onCheckPoint = [&](WatchingMachine&) {
    mostHeld = std::max(mostHeld, HeldBytes());
    mostHeap = std::max(mostHeap, HeapInUse() - std::min(HeapInUse(), heapBefore));
  };
  ASSERT_EQ(Run().status, 0);
  EXPECT_GT(mostHeld, std::size_t{1} << 20) << "some text is held";
  EXPECT_LE(mostHeld, std::size_t{4} << 20);
  EXPECT_LE(mostHeap, std::size_t{8} << 20) << "all the memory the run takes";
  EXPECT_EQ(Page("LTR001.ASC"), ModelPages(lines, "LTR").at("LTR001.ASC"));
}

// Lines written to their page are let go at once: what is held is the lines since the last page
// written, never more.
TEST_F(FaultsTest, LinesWrittenAreLetGo) {
  constexpr std::size_t kLine = 30000;
  std::vector<std::string> lines;
  for (int n = 1; n <= 130; ++n)
    lines.push_back(std::string(kLine, static_cast<char>('a' + n % 26)));
  Arrange(Join(lines));
  machine.Type("N");
  std::size_t worst = 0;  // held bytes beyond the lines since the last page written
  // Looked at well inside a page, where the page before is surely written.
  machine.onCheckPoint = [&](WatchingMachine&) {
    const int32_t line = LineCounter;
    if (line < kLinesPerPage || line > 130 || line % kLinesPerPage < 5 ||
        line % kLinesPerPage > 55) {
      return;
    }
    const std::size_t allowed = static_cast<std::size_t>(line % kLinesPerPage + 1) * (kLine + 2);
    worst = std::max(worst, HeldBytes() - std::min(HeldBytes(), allowed));
  };
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(worst, 0u);
}

// Two pages in a row whose lines outgrow the memory held: each goes through a scratch file of
// its own (or one begun anew), never reading back the bytes of the page before.
TEST_F(FaultsTest, EachPageThroughTheScratchFileGetsItsOwnLines) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 130; ++n) {
    lines.push_back(std::to_string(n) + std::string(100000, static_cast<char>('a' + n % 26)));
  }
  Arrange(Join(lines));
  machine.Type("N");
  ASSERT_EQ(Run().status, 0);
  const std::map<std::string, std::string> model = ModelPages(lines, "LTR", kOldTail);
  for (const char* name : {"LTR001.ASC", "LTR002.ASC"}) {
    EXPECT_TRUE(Page(name) == model.at(name)) << name;
  }
}

TEST_F(FaultsTest, MemoryRunningOutEndsInTheStopReport) {
  // Lines of 30,000 bytes in a heap with room for about thirty of them, and room again once
  // the text held is let go.
  std::vector<std::string> lines;
  for (int n = 1; n <= 130; ++n)
    lines.push_back(std::string(30000, static_cast<char>('a' + n % 26)));
  for (std::size_t room : {std::size_t{200} << 10, std::size_t{900} << 10}) {
    SCOPED_TRACE(room);
    Arrange(Join(lines));
    const int descriptors = OpenHandles();
    machine.onCheckPoint = [&, limited = false](WatchingMachine& m) mutable {
      // From the first line on: the run cycle itself has what it needs.
      if (!limited && m.RowText(10, 17, 19) == " 1 ") {
        limited = true;
        LimitHeap(room);
      }
    };
    const ProgramExit exit = Run();
    UnlimitHeap();
    machine.onCheckPoint = nullptr;
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(exit.report.starts_with("Out of string space in module ")) << exit.report;
    EXPECT_NE(machine.ScreenText().find("Out of string space in module "), std::string::npos);
    EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
    EXPECT_EQ(OpenHandles(), descriptors);
    EXPECT_EQ(HeldBytes(), 0u);
  }
}

// The line store lets its scratch file go where memory has run out: closing it must take none,
// however long the name of the directory it was made in.
TEST(ScratchFileMemoryTest, ClosingAScratchFileTakesNoMemory) {
  TempDir dir;
  const std::string directory = dir / std::string(200, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  const std::unique_ptr<FileServices> files = HostFilesIn(directory);
  int scratch = -1;
  ASSERT_EQ(files->CreateScratch(scratch), 0);
  const uint8_t held[] = {'h', 'e', 'l', 'd'};
  ASSERT_EQ(files->Write(scratch, held, sizeof held), 0);
  int error = -1;
  LimitHeap(0);
  try {
    error = files->Close(scratch);
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "closing the scratch file took memory";
  }
  UnlimitHeap();
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace quirefold::testing
