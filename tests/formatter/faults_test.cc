// Whole runs that meet failing files: each ends with its message and status 1, the pages
// completed stay, page 68 is whole or as it was, the source is never written and no handle is
// left open.
#include <gtest/gtest.h>

#include <filesystem>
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
      {"page 68 closed", {FileCall::kCloseAll, 3, "", 61}, both},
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

TEST_F(FaultsTest, F10DuringPage68KeepsTheLinesWritten) {
  const std::vector<std::string> lines = SourceLines(false);
  Arrange(Join(lines));
  int stepsIntoPage68 = -1;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (stepsIntoPage68 < 0 && m.RowText(24, 16, 25) == "LTR068.ASC") stepsIntoPage68 = 0;
    if (stepsIntoPage68 >= 0 && ++stepsIntoPage68 == 8) m.Press(pc_key::kF10);
  };
  EXPECT_EQ(Run().status, 0);
  const std::string whole = NewTail(lines);
  const std::optional<std::string> page68 = Page("LTR068.ASC");
  ASSERT_TRUE(page68);
  const std::size_t kept = kOldTail.find('\x1A');
  EXPECT_GT(page68->size(), kOldTail.size()) << "the lines written stay";
  EXPECT_LT(page68->size(), whole.size());
  EXPECT_EQ(whole.substr(0, page68->size()), *page68);
  EXPECT_EQ(page68->substr(kept).size() % 20002, 0u) << "whole lines only";
}

TEST_F(FaultsTest, F10DuringALongOverflowKeepsWholeLines) {
  // 4100 lines and 20 MiB more: the overflow goes to page 68 in parts, a step boundary before
  // each; F10 at the second leaves the first part, whole lines only.
  std::vector<std::string> lines;
  for (int n = 1; n <= 4100 + 260000; ++n) {
    std::string line = "line " + std::to_string(n);
    lines.push_back(line + std::string(80 - line.size(), '.'));
  }
  Arrange(Join(lines));
  int stepsIntoPage68 = -1;
  machine.onCheckPoint = [&](WatchingMachine& m) {
    if (stepsIntoPage68 < 0 && m.RowText(24, 16, 25) == "LTR068.ASC") stepsIntoPage68 = 0;
    // One before each of the 81 lines 4020 to 4100, then one before each part of the overflow.
    if (stepsIntoPage68 >= 0 && ++stepsIntoPage68 == 81 + 2) m.Press(pc_key::kF10);
  };
  EXPECT_EQ(Run().status, 0);
  const std::string whole = NewTail(lines);
  const std::optional<std::string> page68 = Page("LTR068.ASC");
  ASSERT_TRUE(page68);
  const std::size_t kept = kOldTail.find('\x1A');
  EXPECT_GT(page68->size(), kept + 82 * (81 + 100000)) << "the first part stays";
  EXPECT_LT(page68->size(), whole.size());
  EXPECT_EQ(whole.substr(0, page68->size()), *page68);
  EXPECT_EQ((page68->size() - kept) % 82, 0u) << "whole lines only";
}

TEST_F(FaultsTest, TheSourceIsNeverItsOwnPage68) {
  // However the name reaches it: the same name, another letter case, a second link.
  const std::string source = Lines(1, 130);
  struct Case {
    const char* what;
    const char* sourceName;
    const char* linkName;
  } cases[] = {
      {"page 68 by its own name", "LTR068.ASC", nullptr},
      {"in small letters", "ltr068.asc", nullptr},
      {"a hard link", "SRC.TXT", "LTR068.ASC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
