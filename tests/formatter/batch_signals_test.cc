// The command-line form ended by a signal, in this process: the handlers of the command line
// are installed, and a signal is raised as the bytes of a chosen page go to its file, so that it
// lands at a known moment. The run must end at the next step boundary with whole lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "dos_files/host_files.h"
#include "formatter/batch_command.h"
#include "formatter/page_model.h"
#include "posix_test_util.h"
#include "screen_kit/platform/posix_signals.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

// Lines of `width` bytes, numbered, so that every page differs.
std::string Source(int lines, int width = 40) {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(static_cast<std::size_t>(width), static_cast<char>('a' + n % 26));
    text += line + "\r\n";
  }
  return text;
}

class BatchSignalsTest : public ::testing::Test {
 protected:
  BatchSignalsTest() { InstallEndingSignals(SignalForm::kCommandLine); }
  ~BatchSignalsTest() override { RestoreSignals(); }

  // Runs SRC.TXT with prefix P over `files`, as a fresh program; the status, and what standard
  // error received.
  std::pair<int, std::string> Run(FileServices& files) {
    ::testing::internal::CaptureStderr();
    const int status = RunBatchCommand(BatchRequest{"SRC.TXT", "p", false, &files});
    return {status, ::testing::internal::GetCapturedStderr()};
  }

  std::optional<std::string> Page(const std::string& name) const {
    return ReadHostFile(dir / name);
  }

  TempDir dir;
};

TEST_F(BatchSignalsTest, EachSignalAtEachMomentEndsAtTheNextStepBoundaryWithWholeLines) {
  const std::string old = "old\r\n";
  enum class Moment { kPage2, kAppendToPage68, kNewPage68 };
  struct Case {
    const char* what;
    Moment moment;
    int lines;
  };
  // Past line 4100 the tail waits in the scratch file: appended in parts, or linked in whole.
  const Case moments[] = {
      {"while page 2 is written", Moment::kPage2, 300},
      {"during the append to an existing page 68", Moment::kAppendToPage68, 4100 + 250000},
      {"while a new page 68 is made", Moment::kNewPage68, 4100 + 250000},
  };
  for (const Case& moment : moments) {
    const std::string source = Source(moment.lines);
    WriteHostFile(dir / "SRC.TXT", source);
    const std::vector<std::string> lines = ModelLines(source);
    const std::map<std::string, std::string> model = ModelPages(lines, "P", old);
    const std::string& fullTail = model.at("P068.ASC");
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1}) {
      SCOPED_TRACE(std::string(moment.what) + ", " + SignalName(signal_number));
      for (const auto& page : model) std::remove((dir / page.first).c_str());
      if (moment.moment != Moment::kNewPage68) WriteHostFile(dir / "P068.ASC", old);
      SignallingFiles files(dir.path(), moment.moment == Moment::kPage2 ? "P002.ASC" : "P068.ASC",
                            1, signal_number);
      RestoreSignals();  // the signal of the run before is forgotten
      InstallEndingSignals(SignalForm::kCommandLine);
      const auto [status, err] = Run(files);
      ASSERT_TRUE(files.raised()) << status << ": " << err;
      EXPECT_EQ(status, 128 + signal_number);
      EXPECT_EQ(err, "quirefold: ended by " + SignalName(signal_number) + "\n");

      const std::optional<std::string> tail = Page("P068.ASC");
      if (moment.moment == Moment::kPage2) {
        // Page 2 is closed with what it had; nothing after it is begun.
        EXPECT_EQ(Page("P001.ASC"), model.at("P001.ASC"));
        EXPECT_EQ(Page("P002.ASC"), model.at("P002.ASC"));
        EXPECT_FALSE(Page("P003.ASC"));
        EXPECT_EQ(tail, old);
        continue;
      }
      for (int page = 1; page <= 67; ++page) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d.ASC", page);
        EXPECT_EQ(Page(name), model.at(name)) << name;
      }
      // Page 68 holds the lines its text had reached, whole: the start of its full text, up to
      // the end of a line.
      const std::string before = moment.moment == Moment::kNewPage68 ? "" : old;
      ASSERT_TRUE(tail);
      EXPECT_TRUE(tail->ends_with("\r\n"));
      EXPECT_GT(tail->size(), before.size()) << "the signal came while page 68 grew";
      EXPECT_EQ(fullTail.compare(old.size() - before.size(), tail->size(), *tail), 0)
          << "page 68 is no start of its full text: " << tail->size() << " bytes";
      if (moment.moment == Moment::kAppendToPage68) {
        EXPECT_LT(tail->size(), fullTail.size()) << "the rest of the tail must not follow";
      }
    }
  }
}

TEST_F(BatchSignalsTest, ASignalIgnoredWhenTheProgramStartedStaysIgnored) {
  RestoreSignals();
  signal(SIGINT, SIG_IGN);  // as a shell starts a background job
  InstallEndingSignals(SignalForm::kCommandLine);
  const std::string source = Source(300);
  WriteHostFile(dir / "SRC.TXT", source);
  SignallingFiles files(dir.path(), "P002.ASC", 1, SIGINT);
  const auto [status, err] = Run(files);
  RestoreSignals();
  signal(SIGINT, SIG_DFL);
  EXPECT_TRUE(files.raised());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(Page("P068.ASC"), ModelPages(ModelLines(source), "P").at("P068.ASC"));
}

}  // namespace
}  // namespace quirefold::testing
