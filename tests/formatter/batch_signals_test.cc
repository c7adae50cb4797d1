// The command-line form ended by a signal, in this process: the handlers of the command line
// are installed, and a signal is raised as the bytes of a chosen page go to its file, so that it
// lands at a known moment. The run must end at the next step boundary with whole lines.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "batch_command.h"
#include "dos_files/host_files.h"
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

// A signal ends the run at the next step boundary with page 68 as it was, whatever the moment,
// until page 68's append commits; one that comes after finds the pages complete, and the run
// ends as done, with 0.
TEST_F(BatchSignalsTest, EachSignalAtEachMomentEndsAtTheNextStepBoundaryWithWholeLines) {
  const std::string old = "old\r\n";
  enum class Tail { kAsItWas, kWhole };
  struct Case {
    const char* what;
    const char* page;  // the signal comes as bytes go to it, or as it is kept
    int nth;           // at its nth write; 0: as it is kept; -1: as the disk reset after begins
    int lines;
    bool page68Before;
    Tail tail;
  };
  // From line 4020 on page 68 grows as the source is read; it is kept once the source has ended
  // (its append committed).
  const Case moments[] = {
      {"while page 2 is written", "P002.ASC", 1, 300, true, Tail::kAsItWas},
      {"as page 68 begins to grow", "P068.ASC", 1, 4100 + 25000, true, Tail::kAsItWas},
      {"deep into page 68's growth", "P068.ASC", 5, 4100 + 250000, true, Tail::kAsItWas},
      {"deep into a new page 68's growth", "P068.ASC", 5, 4100 + 250000, false, Tail::kAsItWas},
      {"once page 68 is kept", "P068.ASC", 0, 4100 + 250000, true, Tail::kWhole},
      {"once page 68 is kept, page 68 new", "P068.ASC", 0, 4100 + 250000, false, Tail::kWhole},
      {"once a short source's page 68 is kept", "P068.ASC", 0, 300, true, Tail::kWhole},
      {"inside the last disk reset", "P068.ASC", -1, 4100 + 25000, true, Tail::kWhole},
  };
  for (const Case& moment : moments) {
    const std::string source = Source(moment.lines);
    WriteHostFile(dir / "SRC.TXT", source);
    const std::vector<std::string> lines = ModelLines(source);
    const std::string before = moment.page68Before ? old : "";
    const std::map<std::string, std::string> model = ModelPages(lines, "P", before);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1}) {
      SCOPED_TRACE(std::string(moment.what) + ", " + SignalName(signal_number));
      for (const auto& page : model) std::remove((dir / page.first).c_str());
      if (moment.page68Before) WriteHostFile(dir / "P068.ASC", old);
      SignallingFiles files(dir.path(), moment.page, std::max(moment.nth, 1), signal_number);
      files.atKeep = moment.nth == 0;
      files.atLastReset = moment.nth < 0;
      RestoreSignals();  // the signal of the run before is forgotten
      InstallEndingSignals(SignalForm::kCommandLine);
      const auto [status, err] = Run(files);
      ASSERT_TRUE(files.raised()) << status << ": " << err;
      const std::optional<std::string> tail = Page("P068.ASC");
      if (moment.tail == Tail::kWhole) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, "quirefold: " + SignalName(signal_number) +
                           " came once the pages were complete\n");
        EXPECT_TRUE(tail == model.at("P068.ASC")) << (tail ? tail->size() : 0) << " bytes";
        continue;
      }
      EXPECT_EQ(status, 128 + signal_number);
      EXPECT_EQ(err, "quirefold: ended by " + SignalName(signal_number) + "\n");
      if (moment.lines < 4020) {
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
      if (moment.page68Before) {
        EXPECT_EQ(tail, old) << "page 68 back as it was";
      } else {
        EXPECT_FALSE(tail) << "the page 68 the run made is gone again";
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
