// A FIFO as the source: its reads keep the reader waiting, and it waits through the machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "formatter/formatter.h"
#include "formatter/line_text.h"
#include "formatter/source_reader.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

class FifoSourceTest : public MachineTest {
 protected:
  FifoSourceTest() { ResetFormatterState(); }
};

// The headless machine, counting the waits for a source that had nothing to give.
class WaitCountingMachine final : public ScriptedMachine {
 public:
  using ScriptedMachine::ScriptedMachine;
  void WaitForSource(int handle) override {
    ++waits;
    ScriptedMachine::WaitForSource(handle);
  }
  std::atomic<int> waits = 0;
};

// A FIFO whose writer pauses: the reader does not block in the read but waits through the
// machine, and reads on once more comes.
TEST_F(FifoSourceTest, ASourceWithNothingYetIsWaitedOnThroughTheMachine) {
  WaitCountingMachine waiting(*hostFiles);
  SetMachine(&waiting);
  ASSERT_EQ(mkfifo((dir / "SRC.FIFO").c_str(), 0600), 0);
  SourceReader reader;
  OpenSource(reader, "SRC.FIFO", LineEnds::kDos, false);
  const int writer = open((dir / "SRC.FIFO").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "one\r\n", 5), 5);
  std::thread pausing([&] {
    // The rest only once the reader waits (or after five seconds, when the test fails anyway).
    for (int i = 0; i < 5000 && waiting.waits == 0; ++i) usleep(1000);
    EXPECT_EQ(write(writer, "two\r\n", 5), 5);
    close(writer);
  });
  std::vector<std::string> lines;
  while (!SourceAtEnd(reader)) lines.push_back(ReadLineText(reader));
  pausing.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_GE(waiting.waits, 1);
  TheMachine().Files().CloseAll();
  SetMachine(&machine);
}

}  // namespace
}  // namespace quirefold::testing
