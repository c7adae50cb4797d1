// Runs that meet what only a POSIX host gives a test: a limit on the size of a file (the full
// disk), a FIFO where a page goes, and the call that puts a file on the disk, watched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos_files/host_files.h"
#include "formatter/faults_fixture.h"
#include "formatter/formatter_fixture.h"
#include "formatter/page_model.h"
#include "posix_test_util.h"
#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

// The formatter's runs, where a file-size limit can stand in for a full disk.
class PosixFormatterTest : public FormatterTest {
 protected:
  ProgramExit RunWithFileSizeLimit(std::size_t bytes) override {
    std::optional<FileSizeLimit> full;
    if (bytes != 0) full.emplace(bytes);
    return Run();
  }
};

TEST_F(PosixFormatterTest, FailuresStopWithTheirMessageAndKeepEarlierPages) {
  const std::map<std::string, std::string> model = ModelPages(NumberedLines(130), "LTR");
  const FailureCase cases[] = {
      {"page 2 is a FIFO",
       [&] { ASSERT_EQ(mkfifo((dir / "LTR002.ASC").c_str(), 0600), 0); },
       75,
       {"LTR001.ASC"}},
      // Page 1 just fits; page 2, a line longer, does not.
      {"page 2 meets a full disk", [] {}, 61, {"LTR001.ASC"}, model.at("LTR001.ASC").size()},
  };
  for (const FailureCase& c : cases) ExpectFailure(c);
}

TEST_F(PosixFormatterTest, AFullDiskFailsInAPlaceOfItsOwn) {
  // Beside the page that cannot be made, in the same module.
  const PlaceCase cases[] = {
      {"directory where page 2 goes", [&] { fs::create_directory(dir / "LTR002.ASC"); }, 130,
       "PAGEFILE"},
      {"page 2 meets a full disk", [] {}, 130, "PAGEFILE",
       ModelPages(NumberedLines(130), "LTR").at("LTR001.ASC").size()},
  };
  std::set<std::string> places;
  for (const auto& c : cases) {
    const std::string place = FailingPlace(c);
    EXPECT_TRUE(places.insert(place).second) << c.what << " shares its place: " << place;
  }
}

TEST_F(FaultsTest, ADiskThatFillsDuringPage68LeavesItAsItWas) {
  // A limit on the file size stands in for the full disk: writes past it fail as a full disk
  // does, part way through the text.
  const std::vector<std::string> lines = SourceLines(false);
  Arrange(Join(lines));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 150000;  // pages 1 and 2 fit, the 220,000 bytes of the tail do not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramExit exit = Run();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(exit.report.starts_with("Disk full in module ")) << exit.report;
  EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
  EXPECT_EQ(Page("LTR001.ASC"), ModelPages(lines, "LTR").at("LTR001.ASC"));

  // With room again the rerun's tail follows the old one whole.
  TypeLine("SRC.TXT");
  TypeLine("LTR");
  machine.Type("N");
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Page("LTR068.ASC"), NewTail(lines));
}

// A line too long to be held in memory goes to the scratch file; where that meets the file-size
// limit, the failure names the page the lines held were bound for: page 68 where the source has
// too few bytes left to reach the next page, else that page.
TEST_F(FaultsTest, AHeldLineAtTheFileSizeLimitNamesThePageItWasBoundFor) {
  const struct {
    int lines;
    int longLine;
    const char* page;
  } cases[] = {
      {10, 5, "LTR068.ASC"},    // fewer lines than the first page takes
      {130, 70, "LTR002.ASC"},  // sixty lines more follow it: page 2's
      {100, 70, "LTR068.ASC"},  // too few follow it to fill page 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<std::string> lines;
    for (int n = 1; n <= c.lines; ++n) lines.push_back("line " + std::to_string(n));
    lines[static_cast<std::size_t>(c.longLine - 1)] = std::string((4 << 20) + 1000, 'L');
    Arrange(Join(lines));
    std::optional<FileSizeLimit> full;
    full.emplace(1 << 20);
    const ProgramExit exit = Run();
    full.reset();
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.hostLine, std::string("quirefold: ") + c.page + ": File too large");
    EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
  }
}

// Which files went to the disk, by inode, with their size then; and whether the stop report
// was on the screen yet.
struct SyncRecord {
  ino_t inode;
  off_t size;
  bool reportShown;
};
std::vector<SyncRecord>* sync_records = nullptr;
const ScriptedMachine* sync_machine = nullptr;

int RecordingSync(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && sync_records != nullptr) {
    const bool shown = sync_machine != nullptr &&
                       sync_machine->ScreenText().find(" in module ") != std::string::npos;
    sync_records->push_back({info.st_ino, info.st_size, shown});
  }
  return fsync(fd);
}

class DurabilityTest : public FaultsTest {
 protected:
  DurabilityTest() {
    sync_records = &records;
    sync_machine = &machine;
    synced.SetSyncCall(&RecordingSync);
    machine.SetFiles(&synced);
  }
  ~DurabilityTest() override {
    sync_records = nullptr;
    sync_machine = nullptr;
  }

  // The page was put on the disk holding what it holds now, before the stop report showed.
  bool SyncedWhole(const std::string& name) const {
    struct stat info {};
    if (stat((dir / name).c_str(), &info) != 0) return false;
    for (const SyncRecord& record : records) {
      if (record.inode == info.st_ino && record.size == info.st_size && !record.reportShown)
        return true;
    }
    return false;
  }

  std::vector<SyncRecord> records;
  HostFiles synced{dir.path()};
};

TEST_F(DurabilityTest, EveryPageIsOnTheDiskBeforeTheQuestion) {
  WriteHostFile(dir / "SRC.TXT", Lines(1, 250));
  TypeLine("SRC.TXT");
  TypeLine("LTR");
  RunToWait();  // at the question
  ASSERT_EQ(machine.RowText(24, 2, 22), "Process another file?");
  for (const char* name : {"LTR001.ASC", "LTR002.ASC", "LTR003.ASC", "LTR004.ASC", "LTR068.ASC"})
    EXPECT_TRUE(SyncedWhole(name)) << name;
}

TEST_F(DurabilityTest, CompletedPagesAreOnTheDiskBeforeTheStopReport) {
  WriteHostFile(dir / "SRC.TXT", Lines(1, 250));
  fs::create_directory(dir / "LTR003.ASC");
  TypeLine("SRC.TXT");
  TypeLine("LTR");
  machine.redirected = false;  // the report waits for a key
  machine.Type("x");
  const ProgramExit exit = Run();
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(SyncedWhole("LTR001.ASC"));
  EXPECT_TRUE(SyncedWhole("LTR002.ASC"));
}

// F10 after pages were closed and before the next disk reset: those pages are on the disk, whole,
// before the program ends.
TEST_F(DurabilityTest, PagesClosedBeforeF10AreOnTheDiskAfterIt) {
  WriteHostFile(dir / "SRC.TXT", Lines(1, 250));
  TypeLine("SRC.TXT");
  TypeLine("LTR");
  bool pressed = false;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (!pressed && m.RowText(10, 17, 21) == " 200 ") {
      pressed = true;
      m.Press(pc_key::kF10);
    }
  };
  EXPECT_EQ(Run().status, 0);
  ASSERT_TRUE(pressed);
  for (const char* name : {"LTR001.ASC", "LTR002.ASC", "LTR003.ASC"}) {
    EXPECT_TRUE(SyncedWhole(name)) << name;
  }
  EXPECT_FALSE(HostPathExists(dir / "LTR004.ASC"));
}

// The sync that keeps page 68 fails once: the run fails, and page 68 is as it was, not kept
// with its new text.
ino_t fail_sync_of = 0;
int fail_sync_times = 0;
int SyncFailingOnce(int fd) {
  struct stat info {};
  if (fail_sync_times > 0 && fstat(fd, &info) == 0 && info.st_ino == fail_sync_of &&
      info.st_size > static_cast<off_t>(kOldTail.size())) {
    --fail_sync_times;
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

TEST_F(FaultsTest, AFailingSyncOfPage68LeavesItAsItWas) {
  const std::vector<std::string> lines = SourceLines(false);
  Arrange(Join(lines));
  struct stat info {};
  ASSERT_EQ(stat((dir / "LTR068.ASC").c_str(), &info), 0);
  fail_sync_of = info.st_ino;
  fail_sync_times = 1;
  HostFiles synced{dir.path()};
  synced.SetSyncCall(&SyncFailingOnce);
  machine.SetFiles(&synced);
  const ProgramExit exit = Run();
  machine.SetFiles(nullptr);
  EXPECT_EQ(fail_sync_times, 0) << "the sync was met";
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(exit.report.starts_with("Device I/O error in module ")) << exit.report;
  EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
  EXPECT_FALSE(HostPathExists(dir / "LTR068.UND")) << "put back whole: no record left";
}

// Page 68's undo record cannot be written (here a file-size limit of 0): the failure names the
// record, not the page, and nothing is appended.
TEST_F(FaultsTest, AnUndoRecordThatCannotBeMadeIsNamedAndNothingAppended) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 10; ++n) lines.push_back("line " + std::to_string(n));
  Arrange(Join(lines));
  std::optional<FileSizeLimit> full;
  full.emplace(0);
  const ProgramExit exit = Run();
  full.reset();
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.hostLine, "quirefold: LTR068.UND: File too large");
  EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
  EXPECT_FALSE(HostPathExists(dir / "LTR068.UND"));
}

// A short source whose long line went through the scratch file: the host's own copy of it into
// page 68 meets the file-size limit part way. Page 68 goes back as it was, and the failure names
// page 68, not the scratch file.
TEST_F(FaultsTest, TheScratchCopyFailingPartWayPutsPage68Back) {
  const std::vector<std::string> lines = SourceLines(true);
  Arrange(Join(lines));
  const std::string old(2 << 20, 'o');  // a page 68 that a whole tail takes past the limit
  WriteHostFile(dir / "LTR068.ASC", old);
  std::optional<FileSizeLimit> full;
  full.emplace((5 << 20) + 500000);  // the scratch file fits; page 68 with the tail does not
  const ProgramExit exit = Run();
  full.reset();
  EXPECT_EQ(exit.status, 1);
  EXPECT_EQ(exit.hostLine, "quirefold: LTR068.ASC: File too large");
  EXPECT_TRUE(Page("LTR068.ASC") == old) << Page("LTR068.ASC").value_or("").size();
  EXPECT_FALSE(HostPathExists(dir / "LTR068.UND"));
}

}  // namespace
}  // namespace quirefold::testing
