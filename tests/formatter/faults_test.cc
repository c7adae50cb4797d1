// Whole runs that meet failing files: each ends with its message and status 1, the pages
// completed stay, page 68 is whole or as it was, the source is never written and no handle is
// left open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "formatter/faults_fixture.h"
#include "formatter/formatter.h"
#include "formatter/line_store.h"
#include "formatter/page_model.h"
#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(FaultsTest, EachFailingFileCallEndsTheRunAndLeavesNoTornTail) {
  using Fault = FaultyFiles::Fault;
  enum class Tail { kAsBefore, kWhole };
  struct Case {
    const char* what;
    Fault fault;
    std::vector<std::string> pagesKept;
    Tail tail = Tail::kAsBefore;
    bool longLine = false;
  };
  const std::vector<std::string> both = {"LTR001.ASC", "LTR002.ASC"};
  const Case cases[] = {
      // The run cycle's file-exists test opens and closes the source first.
      {"the source opened", {FileCall::kOpenRead, 2, "SRC.TXT", 53}, {}},
      {"the first read of the source", {FileCall::kRead, 1, "SRC.TXT", 57}, {}},
      {"a read past page 2", {FileCall::kRead, 3, "SRC.TXT", 72}, both},
      {"the files closed before the source", {FileCall::kCloseAll, 1, "", 57}, {}},
      {"the disk reset before the source", {FileCall::kCommit, 1, "", 71}, {}},
      {"page 1 created", {FileCall::kCreate, 1, "LTR001.ASC", 70}, {}},
      {"page 2 created", {FileCall::kCreate, 1, "LTR002.ASC", 67}, {"LTR001.ASC"}},
      {"a write to page 2", {FileCall::kWrite, 30, "LTR002.ASC", 61}, {"LTR001.ASC"}},
      {"page 2 closed", {FileCall::kClose, 1, "LTR002.ASC", 61}, {"LTR001.ASC"}},
      {"the files closed before page 68", {FileCall::kCloseAll, 2, "", 57}, both},
      {"the disk reset before page 68", {FileCall::kCommit, 2, "", 57}, both},
      {"page 68 opened", {FileCall::kOpenAppend, 1, "LTR068.ASC", 70}, both},
      // Eleven lines of 20,000 bytes, each written as its text and CR LF: by the twelfth
      // write more than the write buffer has gone to the file.
      {"a write to page 68", {FileCall::kWrite, 12, "LTR068.ASC", 61}, both},
      {"page 68 kept", {FileCall::kCommitAppend, 1, "LTR068.ASC", 61}, both},
      // Page 68 was on the disk when this came: it stays whole.
      {"the disk reset after page 68", {FileCall::kCommit, 3, "", 57}, both, Tail::kWhole},
      {"the scratch file made", {FileCall::kCreateScratch, 1, "", 61}, both, {}, true},
      {"a write to the scratch file", {FileCall::kWrite, 2, "(scratch)", 61}, both, {}, true},
      {"the scratch file read back", {FileCall::kReadScratch, 1, "", 57}, both, {}, true},
  };
  const int descriptors = OpenHandles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = SourceLines(c.longLine);
    const std::string source = Join(lines);
    const std::map<std::string, std::string> model = ModelPages(lines, "LTR");
    Arrange(source);
    FaultyFiles faulty(*hostFiles, c.fault);
    machine.SetFiles(&faulty);
    const ProgramExit exit = Run();
    machine.SetFiles(nullptr);

    EXPECT_TRUE(faulty.fired());
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(exit.report.starts_with(
        std::string(ErrorText(static_cast<int16_t>(c.fault.error))) + " in module "))
        << exit.report;
    // The line for standard error names the file the failing call concerned.
    const std::string_view text = ErrorText(static_cast<int16_t>(c.fault.error));
    EXPECT_TRUE(exit.hostLine.starts_with("quirefold: ")) << exit.hostLine;
    EXPECT_TRUE(exit.hostLine.ends_with(text)) << exit.hostLine;
    if (!c.fault.nameEnd.empty() && c.fault.nameEnd != "(scratch)") {
      EXPECT_EQ(exit.hostLine, "quirefold: " + c.fault.nameEnd + ": " + std::string(text));
    }
    EXPECT_NE(machine.RowText(24, 2, 22), "Process another file?");
    for (const std::string& name : c.pagesKept) EXPECT_EQ(Page(name), model.at(name)) << name;
    EXPECT_EQ(Page("LTR068.ASC"), c.tail == Tail::kWhole ? NewTail(lines) : kOldTail);
    EXPECT_EQ(Page("SRC.TXT"), source);
    EXPECT_EQ(OpenHandles(), descriptors) << "a handle is left open";
    for (const std::string& name : PageNames()) {
      EXPECT_TRUE(name <= "LTR002.ASC" || name == "LTR068.ASC") << name << " after the failure";
    }
  }
}

// Past line 4020 every other page goes to the disk before page 68 grows: where that disk reset
// fails, the run ends there, pages 1 to 67 complete and page 68 untouched.
TEST_F(FaultsTest, TheDiskResetBeforePage68GrowsFailing) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 4100; ++n) lines.push_back("line " + std::to_string(n));
  const std::map<std::string, std::string> model = ModelPages(lines, "LTR");
  Arrange(Join(lines));
  FaultyFiles faulty(*hostFiles, {FileCall::kCommit, 2, "", 72});
  machine.SetFiles(&faulty);
  const ProgramExit exit = Run();
  machine.SetFiles(nullptr);
  EXPECT_TRUE(faulty.fired());
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(exit.report.starts_with("Disk-media error in module TAILPAGE")) << exit.report;
  for (int page = 1; page <= 67; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "LTR%03d.ASC", page);
    EXPECT_TRUE(Page(name) == model.at(name)) << name;
  }
  EXPECT_EQ(Page("LTR068.ASC"), kOldTail);
  EXPECT_FALSE(HostPathExists(dir / "LTR068.UND")) << "page 68 never opened";
}

// A short source's tail is appended once its source has ended: F10 while it is written puts
// page 68 back as it was, never a part of the tail kept; F10 once it is written keeps it whole,
// at the last step boundary before its append commits (its undo record still there) as later.
TEST_F(FaultsTest, F10DuringPage68LeavesItAsItWasOrWhole) {
  const std::vector<std::string> lines = SourceLines(false);
  int steps = -1;            // step boundaries since page 68 was named on the status bar
  int lastUncommitted = -1;  // the last of them before its append committed
  auto count = [&](WatchingMachine& m) {
    if (steps < 0 && m.RowText(24, 16, 25) == "LTR068.ASC") steps = 0;
    if (steps >= 0) ++steps;
  };
  Arrange(Join(lines));
  machine.onCheckPoint = [&](WatchingMachine& m) {
    count(m);
    if (steps >= 0 && HostPathExists(dir / "LTR068.UND")) lastUncommitted = steps;
  };
  RunToWait();
  ASSERT_GT(lastUncommitted, 8);
  for (const int pressAt : {8, lastUncommitted}) {
    SCOPED_TRACE(pressAt);
    Arrange(Join(lines));
    steps = -1;
    machine.onCheckPoint = [&](WatchingMachine& m) {
      count(m);
      if (steps == pressAt) m.Press(pc_key::kF10);
    };
    EXPECT_EQ(Run().status, 0);
    machine.onCheckPoint = nullptr;
    EXPECT_EQ(Page("LTR068.ASC"), pressAt == 8 ? kOldTail : NewTail(lines));
    EXPECT_FALSE(HostPathExists(dir / "LTR068.UND"));
  }
}

TEST_F(FaultsTest, F10WhilePage68GrowsFromTheSourcePutsItBack) {
  // From line 4020 on page 68 grows as the source is read, and is kept only once the source has
  // ended: F10 before then leaves it as it was (gone again, where the run made it), F10 after
  // keeps it whole. Pages 1 to 67 are complete either way.
  constexpr int kLines = 4100 + 60000;
  std::vector<std::string> lines;
  for (int n = 1; n <= kLines; ++n) {
    std::string line = "line " + std::to_string(n);
    lines.push_back(line + std::string(80 - line.size(), '.'));
  }
  lines[30000].insert(4, 1, '\0');  // a line read by the rule, not as it stands
  const std::string source = Join(lines);
  lines = ModelLines(source);
  const std::map<std::string, std::string> model = ModelPages(lines, "LTR");
  auto counted = [](int count) {
    return [count](const WatchingMachine& m) {
      const std::string shown = " " + std::to_string(count) + " ";
      return m.RowText(10, 17, static_cast<int>(17 + shown.size() - 1)) == shown;
    };
  };
  const auto opened = [](const WatchingMachine& m) {
    return m.RowText(24, 16, 25) == "LTR068.ASC";
  };
  struct Case {
    const char* what;
    std::function<bool(const WatchingMachine&)> moment;
    int stepsAfter;  // F10 at the step boundary this many after the moment is first seen
    bool existed;
    bool kept;
  } cases[] = {
      {"as page 68 opens", opened, 0, true, false},
      {"deep into the source", counted(40000), 0, true, false},
      {"deep into the source, page 68 new", counted(40000), 0, false, false},
      {"the last line read, the end not yet met", counted(kLines), 0, true, false},
      // The read that meets the end is a step boundary of its own; the next comes after it.
      {"the read that meets the end", counted(kLines), 1, true, false},
      {"once the source has ended", counted(kLines), 2, true, true},
      {"once the source has ended, page 68 new", counted(kLines), 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arrange(source);
    if (!c.existed) fs::remove(dir / "LTR068.ASC");
    int seen = -1;  // step boundaries since the moment
    bool pressed = false;
    machine.onCheckPoint = [&](WatchingMachine& m) {
      if (seen < 0 && c.moment(m)) seen = 0;
      if (seen >= 0 && !pressed && seen++ == c.stepsAfter) {
        pressed = true;
        m.Press(pc_key::kF10);
      }
    };
    EXPECT_EQ(Run().status, 0);
    machine.onCheckPoint = nullptr;
    EXPECT_TRUE(pressed);
    for (int page = 1; page <= 67; ++page) {
      char name[16];
      std::snprintf(name, sizeof name, "LTR%03d.ASC", page);
      EXPECT_TRUE(Page(name) == model.at(name)) << name;
    }
    const std::optional<std::string> page68 = Page("LTR068.ASC");
    if (c.kept) {
      EXPECT_TRUE(page68 == (c.existed ? NewTail(lines) : model.at("LTR068.ASC")))
          << (page68 ? page68->size() : 0);
    } else if (c.existed) {
      EXPECT_EQ(page68, kOldTail);
    } else {
      EXPECT_FALSE(page68);
    }
  }
}

TEST_F(FaultsTest, TheSourceIsNeverItsOwnPage68) {
  // However the name reaches it: the same name, another letter case, a second link; whether
  // page 68 is written at the source's end, or from line 4020 on while the source is open.
  struct Case {
    const char* what;
    const char* sourceName;
    const char* linkName;
    int lines = 130;
  } cases[] = {
      {"page 68 by its own name", "LTR068.ASC", nullptr},
      {"in small letters", "ltr068.asc", nullptr},
      {"a hard link", "SRC.TXT", "LTR068.ASC"},
      {"a long source by its own name", "LTR068.ASC", nullptr, 4100},
      {"a long source through a hard link", "SRC.TXT", "ltr068.asc", 4100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = Lines(1, c.lines);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    WriteHostFile(dir / c.sourceName, source);
    if (c.linkName != nullptr) fs::create_hard_link(dir / c.sourceName, dir / c.linkName);
    const fs::file_time_type before = fs::last_write_time(dir / c.sourceName);
    TypeLine(c.sourceName);
    TypeLine("ltr");
    const ProgramExit exit = Run();
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(exit.report.starts_with("File already open in module ")) << exit.report;
    EXPECT_EQ(Page(c.sourceName), source);
    EXPECT_EQ(fs::last_write_time(dir / c.sourceName), before) << "not even touched";
    EXPECT_EQ(Page("LTR002.ASC"), Lines(60, 119)) << "the pages before stay";
    if (c.lines > 4020) {
      EXPECT_EQ(Page("LTR067.ASC"), Lines(3960, 4019));
    }
  }
}

TEST_F(FaultsTest, AtMostTheSourceAndOnePageFileAreOpen) {
  WriteHostFile(dir / "SRC.TXT", Lines(1, 4100));
  TypeLine("SRC.TXT");
  TypeLine("LTR");
  machine.Type("N");
  const int before = OpenHandles();
  int most = 0;
  machine.onCheckPoint = [&](WatchingMachine&) { most = std::max(most, OpenHandles()); };
  EXPECT_EQ(Run().status, 0);
  EXPECT_LE(most, before + 2);
  EXPECT_EQ(OpenHandles(), before);
  EXPECT_EQ(PageNames().size(), 68u);
}

}  // namespace
}  // namespace quirefold::testing
