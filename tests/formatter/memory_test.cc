// Whole runs in a heap that is counted and limited: the text held stays under its budget, and
// memory running out ends the run in the stop report with nothing torn and nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formatter/faults_fixture.h"
#include "formatter/line_store.h"
#include "formatter/page_model.h"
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
