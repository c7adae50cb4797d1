// Page 68 at every moment of a crash, not only where a signal can stop the program: a
// command-line run on a recording host in memory (dos_files/memory_host.h), then every crash
// state after every operation it made (dos_files/crash_states.h), and on each the next run's
// recovery, itself cut at every operation too. Page 68 must be as before, or as before plus the
// whole tail once: never torn, never two tails, and nothing of the run left beside it. A second
// whole run on each state must then leave page 68 with one tail more than the recovery found.
#include "dos_files/crash_states.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch_command.h"
#include "dos_files/dos_files.h"
#include "dos_files/memory_host.h"
#include "formatter/page_model.h"

namespace quirefold::testing {
namespace {

constexpr std::string_view kPage68 = "P068.ASC";
constexpr std::string_view kPutBackLine =
    "quirefold: P068.ASC: put back as it was before an interrupted run\n";
// A crash state's recovery is cut in its turn, and so is the recovery of that.
constexpr int kMostRecoveryCuts = 2;

// Page 68's own files: itself, its undo record, the hidden temporaries of a new one.
bool OfPage68(std::string_view name) {
  return name.starts_with("P068.") || name.starts_with(".P068.ASC.");
}

// `old` with `added` appended as the append does: written from the first Ctrl-Z among its last
// 128 bytes (else from its end) over what was there, nothing cut off.
std::string Appended(const std::optional<std::string>& old, const std::string& added) {
  const std::string page = old.value_or("");
  const std::size_t window = page.size() - std::min<std::size_t>(page.size(), 128);
  std::size_t start = page.find('\x1A', window);
  if (start == std::string::npos) start = page.size();
  std::string result = page.substr(0, start) + added;
  if (result.size() < page.size()) result += page.substr(result.size());
  return result;
}

struct RunResult {
  int status = 0;
  std::string err;
};

// A command-line run of SRC.TXT with prefix P on `disk`, recorded into `log`.
RunResult RunOn(Disk& disk, std::vector<DiskOp>& log, MemoryHostOptions options = {}) {
  DosFiles files(MakeMemoryHost(disk, log, options));
  ::testing::internal::CaptureStderr();
  RunResult result;
  result.status = RunBatchCommand(BatchRequest{"SRC.TXT", "p", false, &files});
  result.err = ::testing::internal::GetCapturedStderr();
  return result;
}

// A digest of the state's names and files, to tell states apart without holding each.
std::size_t Digest(const Disk& state) {
  std::size_t digest = 0;
  auto mix = [&digest](std::size_t value) {
    digest ^= value + 0x9e3779b97f4a7c15u + (digest << 6) + (digest >> 2);
  };
  const std::hash<std::string_view> hash;
  for (const auto& [path, entries] : state.directories) {
    for (const auto& [name, inode] : entries) {
      const DiskFile& file = state.files.at(inode);
      mix(hash(path));
      mix(hash(name));
      mix(inode);
      mix(file.birthTime);
      mix(hash(
          std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size())));
    }
  }
  return digest;
}

// A page 68 that a crash may leave, once recovered, and what it is.
struct Allowed {
  std::string what;  // "as before", ...
  std::optional<std::string> page;
  bool withTail = false;  // it holds the run's tail: the run had committed
};

// Runs the next run's recovery on each crash state and judges what it leaves.
class CrashChecker {
 public:
  // `allowed`: what page 68 may be after the recovery; `added`: the tail a run appends.
  CrashChecker(const Disk& before, std::vector<Allowed> allowed, std::string added)
      : base_(before), allowed_(std::move(allowed)), added_(std::move(added)) {
    for (auto& [path, entries] : base_.directories)
      std::erase_if(entries, [](const auto& entry) { return OfPage68(entry.first); });
    options_.watched = OfPage68;
  }

  // Every crash state of the run `ops`, made from `before`, with options as `sweep` says.
  void CheckRun(const Disk& before, std::span<const DiskOp> ops, const CrashStateOptions& sweep) {
    options_.blockSize = sweep.blockSize;
    options_.everyBoundary = sweep.everyBoundary;
    ForEachCrashState(before, ops, options_,
                      [&](const Disk& state, std::size_t, const std::string& how) {
                        ++tried;
                        Check(state, how, 0);
                      });
  }

  std::vector<std::string> failures;
  long tried = 0;            // crash states built
  long triedInRecovery = 0;  // of them, of a recovery cut short
  long distinct = 0;         // different from every one before: each recovered once
  long putBack = 0;          // of those, put back as before by the recovery
  long untouched = 0;        // found as before with nothing to put back
  long foundTail = 0;        // found with the whole tail kept
  long secondRuns = 0;       // whole runs after a crash

 private:
  void Fail(const std::string& how, const std::string& what) {
    if (failures.size() < 20) failures.push_back(what + "\n    in the state " + how);
  }

  Disk Merged(const Disk& state) const {
    Disk disk = base_;
    for (const auto& [path, entries] : state.directories) {
      for (const auto& [name, inode] : entries) disk.directories[path][name] = inode;
    }
    for (const auto& [inode, file] : state.files) disk.files[inode] = file;
    disk.nextInode = std::max(disk.nextInode, state.nextInode);
    disk.nextBirthTime = std::max(disk.nextBirthTime, state.nextBirthTime);
    return disk;
  }

  // What the recovery left beside page 68 that it should not have.
  static std::string Leftovers(const Disk& disk) {
    std::string left;
    for (const auto& [name, inode] : disk.directories.at(std::string(kMemoryCurrentDirectory))) {
      if (OfPage68(name) && name != kPage68) left += " " + name;
    }
    return left;
  }

  const Allowed* Find(const std::optional<std::string>& page) const {
    for (const Allowed& allowed : allowed_) {
      if (allowed.page == page) return &allowed;
    }
    return nullptr;
  }

  std::string Shown(const std::optional<std::string>& page) const {
    if (!page) return "absent";
    if (const Allowed* allowed = Find(page)) return allowed->what;
    for (const Allowed& allowed : allowed_) {
      if (*page == Appended(allowed.page, added_)) return allowed.what + " and a tail more";
    }
    // Told against the page with the whole tail.
    const std::string& whole = *allowed_.back().page;
    const auto same = static_cast<std::size_t>(
        std::mismatch(
            page->begin(),
            page->begin() + static_cast<std::ptrdiff_t>(std::min(page->size(), whole.size())),
            whole.begin())
            .first -
        page->begin());
    return std::to_string(page->size()) + " bytes, none of what it may be (" +
           allowed_.back().what + ": " + std::to_string(whole.size()) +
           " bytes): like that up to byte " + std::to_string(same);
  }

  void Check(const Disk& state, const std::string& how, int depth) {
    if (!seen_.insert(Digest(state)).second) return;
    ++distinct;
    const Disk crashed = Merged(state);
    Disk disk = crashed;
    std::vector<DiskOp> log;
    bool wasPutBack = false;
    int answer;
    FileFailure failure;
    {
      DosFiles files(MakeMemoryHost(disk, log));
      answer = files.RecoverAppend(kPage68, wasPutBack);
      failure = files.LastFailure();
    }
    const std::optional<std::string> page = FileOf(disk, kPage68);
    if (answer != 0) {
      Fail(how, "the recovery failed with " + std::to_string(answer) + " (" + failure.name + ": " +
                    failure.reason + failure.hostMessage + "), page 68 " + Shown(page));
      return;
    }
    const Allowed* found = Find(page);
    if (found == nullptr) Fail(how, "page 68 after the recovery: " + Shown(page));
    if (wasPutBack && (found == nullptr || found->withTail)) {
      Fail(how, "put back, yet page 68 is " + Shown(page));
    }
    if (const std::string left = Leftovers(disk); !left.empty()) {
      Fail(how, "left beside page 68 after the recovery:" + left);
    }
    if (found != nullptr && found->withTail) {
      ++foundTail;
    } else if (wasPutBack) {
      ++putBack;
    } else {
      ++untouched;
    }
    if (depth < kMostRecoveryCuts) {
      ForEachCrashState(crashed, log, options_,
                        [&](const Disk& cut, std::size_t, const std::string& cutHow) {
                          ++tried;
                          ++triedInRecovery;
                          Check(cut, how + "\n    then the recovery cut " + cutHow, depth + 1);
                        });
    }
    if (depth == 0) SecondRun(crashed, how, page, wasPutBack);
  }

  // The next whole run on the crashed disk: it recovers, then appends its tail to what the
  // recovery leaves (`recovered`).
  void SecondRun(Disk disk, const std::string& how, const std::optional<std::string>& recovered,
                 bool wasPutBack) {
    ++secondRuns;
    std::vector<DiskOp> log;
    const RunResult run = RunOn(disk, log);
    const std::optional<std::string> page = FileOf(disk, kPage68);
    if (run.status != 0) Fail(how, "the next run ended with " + std::to_string(run.status));
    if (page != Appended(recovered, added_)) {
      Fail(how, "page 68 after the next run: " + Shown(page) + ", not " + Shown(recovered) +
                    " and a tail more");
    }
    if (run.err != (wasPutBack ? std::string(kPutBackLine) : "")) {
      Fail(how, "the next run's standard error: " + run.err);
    }
  }

  Disk base_;
  std::vector<Allowed> allowed_;
  std::string added_;
  CrashStateOptions options_;
  std::set<std::size_t> seen_;
};

// `count` numbered lines, those from `wideFrom` on `width` bytes wide; with `nulEvery`, every
// so many of those holds a NUL, which the reading rule drops (so that such a line is read by the
// rule, not taken as it stands).
std::string Source(int count, int wideFrom, std::size_t width, int nulEvery = 0) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    if (n >= wideFrom) line.resize(width, static_cast<char>('a' + n % 26));
    if (n >= wideFrom && nulEvery > 0 && n % nulEvery == 0) line[line.size() / 2] = '\0';
    text += line + "\r\n";
  }
  return text;
}

struct Scenario {
  const char* what;
  std::optional<std::string> old;  // page 68 before the run; none: not there
  std::string source;
  MemoryHostOptions host;
};

MemoryHostOptions UnnamedFiles(MemoryHostOptions::Unnamed how) {
  MemoryHostOptions options;
  options.unnamed = how;
  return options;
}

MemoryHostOptions MadeBeforeNaming(std::string bytes) {
  MemoryHostOptions options;
  options.madeBeforeNaming = std::move(bytes);
  return options;
}

MemoryHostOptions Planted(PlantedFault fault) {
  MemoryHostOptions options;
  options.fault = fault;
  return options;
}

struct Verdict {
  std::vector<std::string> failures;
  long tried = 0;
};

// The grain of the crash states: blocks of 4 KiB, each write torn at its first, middle and last
// block boundary; with QF_CRASH_SWEEP=1 (`make crash-states`), blocks of 512 bytes and each write
// torn at every boundary.
CrashStateOptions Grain() {
  CrashStateOptions grain;
  const char* sweep = std::getenv("QF_CRASH_SWEEP");
  grain.everyBoundary = sweep != nullptr && std::string_view(sweep) == "1";
  grain.blockSize = grain.everyBoundary ? 512 : 4096;
  return grain;
}

// Runs the scenario once, recorded, and checks every crash state of it.
Verdict CheckScenario(const Scenario& scenario) {
  Disk before = EmptyDisk();
  PutFile(before, "SRC.TXT", scenario.source);
  if (scenario.old) PutFile(before, kPage68, *scenario.old);
  Disk disk = before;
  std::vector<DiskOp> log;
  const RunResult run = RunOn(disk, log, scenario.host);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string added = ModelPages(ModelLines(scenario.source), "P").at(std::string(kPage68));
  std::vector<Allowed> allowed = {{"as before", scenario.old}};
  std::optional<std::string> appendedTo = scenario.old;
  if (const auto& other = scenario.host.madeBeforeNaming) {
    // Another run's page 68 came first: this run's tail goes after it.
    allowed.push_back({"as the other run made it", *other});
    appendedTo = *other;
  }
  const std::string after = Appended(appendedTo, added);
  allowed.push_back({"with the tail", after, true});
  EXPECT_TRUE(FileOf(disk, kPage68) == after) << "the run without a crash";
  CrashChecker checker(before, allowed, added);
  checker.CheckRun(before, log, Grain());
  std::printf(
      "%s: %zu operations; %ld crash states tried (%ld of them of a recovery cut short), %ld "
      "distinct: %ld put back, %ld as before with nothing to put back, %ld with the tail kept; "
      "%ld whole runs after\n",
      scenario.what, log.size(), checker.tried, checker.triedInRecovery, checker.distinct,
      checker.putBack, checker.untouched, checker.foundTail, checker.secondRuns);
  return Verdict{checker.failures, checker.tried};
}

// A short source's tail is written once the source has ended, a long one's streamed from line
// 4020 on; page 68 was there (ending in a Ctrl-Z or not, with bytes after the mark) or was not
// (a nameless file, or a hidden temporary named by a link or a rename), or another run made it
// while this one wrote its own (the tail then goes after that run's).
TEST(Page68CrashTest, EveryCrashStateOfARunLeavesPage68AsBeforeOrWithTheWholeTailOnce) {
  // 130 lines, the last 11 of 8,000 bytes: page 68 gets more than its write buffer holds.
  const std::string shortSource = Source(130, 120, 8000);
  // 4,019 short lines for pages 1 to 67, then 3,000 lines of 100 bytes streamed to page 68,
  // every seventh with a NUL, so that page 68 gets them in several writes.
  const std::string longSource = Source(4019 + 3000, 4020, 100, 7);
  const std::string plain = "old one\r\nold two\r\n";
  const std::string ctrlZ = "old\r\n\x1A";
  const std::string window =
      "old one\r\nold two\r\n\x1A"
      "junk after the mark";
  const Scenario scenarios[] = {
      {"page 68 there, a short source", plain, shortSource, {}},
      {"page 68 ending in Ctrl-Z, a short source", ctrlZ, shortSource, {}},
      {"page 68 with bytes after its Ctrl-Z, a short source", window, shortSource, {}},
      {"no page 68, a short source", std::nullopt, shortSource, {}},
      {"no page 68, a short source, a linked temporary", std::nullopt, shortSource,
       UnnamedFiles(MemoryHostOptions::Unnamed::kTemporaryLinked)},
      {"no page 68, a short source, a renamed temporary", std::nullopt, shortSource,
       UnnamedFiles(MemoryHostOptions::Unnamed::kTemporaryRenamed)},
      {"no page 68 until another run made one, a short source", std::nullopt, shortSource,
       MadeBeforeNaming("another run's\r\n")},
      {"page 68 there, a long source", plain, longSource, {}},
      {"page 68 ending in Ctrl-Z, a long source", ctrlZ, longSource, {}},
      {"no page 68, a long source", std::nullopt, longSource, {}},
      {"no page 68, a long source, a linked temporary", std::nullopt, longSource,
       UnnamedFiles(MemoryHostOptions::Unnamed::kTemporaryLinked)},
      {"no page 68 until another run made one, a long source", std::nullopt, longSource,
       MadeBeforeNaming("another run's\r\n\x1A")},
  };
  long tried = 0;
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    const Verdict verdict = CheckScenario(scenario);
    tried += verdict.tried;
    for (const std::string& failure : verdict.failures) ADD_FAILURE() << failure;
  }
  std::printf("%ld crash states tried in all\n", tried);
}

// The checks find a fault when one is planted: the undo record's name not on the disk before
// page 68 changes, or page 68 not on the disk before its record goes.
TEST(Page68CrashTest, APlantedFaultInTheSyncOrderIsFound) {
  const std::string source = Source(130, 120, 8000);
  const struct {
    const char* what;
    PlantedFault fault;
    const char* found;  // what the report of a bad state tells
  } faults[] = {
      {"no directory sync after the record is made", PlantedFault::kNoDirectorySyncAfterOwnFile,
       "page 68 after the recovery: "},
      {"no sync of page 68 before its record goes", PlantedFault::kNoSyncBesideUndoRecord,
       "page 68 after the recovery: "},
  };
  for (const auto& planted : faults) {
    SCOPED_TRACE(planted.what);
    const Verdict verdict =
        CheckScenario({planted.what, "old\r\n", source, Planted(planted.fault)});
    ASSERT_FALSE(verdict.failures.empty()) << "no bad state found";
    EXPECT_NE(verdict.failures.front().find(planted.found), std::string::npos)
        << verdict.failures.front();
    std::printf("%s: found, e.g. %s\n", planted.what, verdict.failures.front().c_str());
  }
}

}  // namespace
}  // namespace quirefold::testing
