// The command `quirefold SOURCE PREFIX`, run as the built binary in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "command_line_cases.h"
#include "formatter/page_model.h"
#include "formatter/reference_sources.h"
#include "posix_test_util.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

// The address and the data-race checks both map far more address space than they use.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
constexpr bool kShadowMemory = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kShadowMemory = false;
#endif

// Whether `done` comes true within `seconds`, looked at every few milliseconds.
bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The write end of the FIFO `path`, once a reader has opened it; -1 when none did in time.
int OpenFifoForWriting(const std::string& path) {
  int fd = -1;
  WaitFor([&] { return (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  return fd;
}

// `text` as one word of a POSIX shell.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// CR LF lines "line FIRST" to "line LAST"; `end` stands for the line end.
std::string Lines(int first, int last, const std::string& end = "\r\n") {
  std::string text;
  for (int n = first; n <= last; ++n) text += "line " + std::to_string(n) + end;
  return text;
}

class BatchCommandTest : public ::testing::Test {
 protected:
  // Runs the binary in `dir` with the arguments (given shell-quoted, redirections allowed), in
  // the C locale so that the host's reasons read as below, after the shell command `before` (in
  // a shell of its own, as for ulimit). Standard output goes to `out` ("-": closed).
  Outcome Command(const std::string& arguments, const std::string& out = "",
                  const std::string& before = "true") {
    const std::string target =
        out == "-" ? ">&-" : ">'" + (out.empty() ? scratch / "out" : out) + "'";
    // The shell's own notice of a child's signal is not the command's output.
    const std::string line = "exec 2>/dev/null; export LC_ALL=C; cd '" + dir.path() + "' && (" +
                             before + "; exec '" QUIREFOLD_BINARY "' " + arguments + ") " + target +
                             " 2>'" + (scratch / "err") + "'";
    const int raw = std::system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadHostFile(scratch / "out").value_or("");
    outcome.err = ReadHostFile(scratch / "err").value_or("");
    return outcome;
  }

  // Starts the binary in `dir` as Command runs it, in the background, with every signal doing
  // what it does by default (a shell's foreground command), after the shell command `before`
  // (which may change that); its pid. Finish waits for it.
  pid_t Start(const std::string& arguments, const std::string& before = "true") {
    std::remove((scratch / "out").c_str());  // what is read of them is this run's
    std::remove((scratch / "err").c_str());
    const std::string line = "export LC_ALL=C; cd '" + dir.path() + "' && " + before +
                             " && exec '" + QUIREFOLD_BINARY "' " + arguments + " >'" +
                             (scratch / "out") + "' 2>'" + (scratch / "err") + "'";
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv), environ),
              0);
    posix_spawnattr_destroy(&attributes);
    return pid;
  }
  Outcome Finish(pid_t pid) {
    int raw = 0;
    EXPECT_EQ(waitpid(pid, &raw, 0), pid);
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    outcome.out = ReadHostFile(scratch / "out").value_or("");
    outcome.err = ReadHostFile(scratch / "err").value_or("");
    return outcome;
  }

  std::map<std::string, std::string> PageFiles(const std::string& where) const {
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(where)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".ASC")) pages[name] = *ReadHostFile(entry.path());
    }
    return pages;
  }

  TempDir dir;
  TempDir scratch;
};

TEST_F(BatchCommandTest, PagesMatchTheModelOnRandomSources) {
  std::mt19937 random(77);
  fs::create_directory(dir / "out");
  for (int round = 0; round < 4; ++round) {
    for (const auto& entry : fs::directory_iterator(dir / "out")) fs::remove(entry.path());
    const std::string source = RandomSource(
        random, round == 3 ? 4300 : 50 + static_cast<int>(random() % 2000), 120, round % 2 == 0);
    WriteHostFile(dir / "My Source.txt", source);
    const Outcome outcome = Command("'My Source.txt' out/pg");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(PageFiles(dir / "out"), ModelPages(ModelLines(source), "PG")) << "round " << round;
  }
}

// The pages the Windows program is held against too.
TEST_F(BatchCommandTest, TheReferenceSourcesGiveTheModelsPages) {
  fs::create_directory(dir / "out");
  for (const ReferenceSource& source : ReferenceSources()) {
    for (const auto& entry : fs::directory_iterator(dir / "out")) fs::remove(entry.path());
    WriteHostFile(dir / "src.txt", source.bytes);
    const Outcome outcome = Command(std::string(source.lfEnds ? "--lf " : "") + "src.txt out/pg");
    EXPECT_EQ(outcome.status, 0) << source.name << ": " << outcome.err;
    EXPECT_EQ(PageFiles(dir / "out"), ModelPages(ModelLines(source.bytes, source.lfEnds), "PG"))
        << source.name;
  }
}

TEST_F(BatchCommandTest, FailureReportsOnStandardErrorWithStatusOne) {
  WriteHostFile(dir / "src.txt", "a\r\n");
  const Outcome missingDir = Command("src.txt nodir/x");
  EXPECT_EQ(missingDir.status, 1);
  EXPECT_TRUE(missingDir.err.starts_with("Path not found in module ")) << missingDir.err;
  const Outcome missingSource = Command("none.txt x");
  EXPECT_EQ(missingSource.status, 1);
  EXPECT_TRUE(missingSource.err.starts_with("File not found in module ")) << missingSource.err;
  EXPECT_EQ(PageFiles(dir.path()).size(), 0u);
}

TEST_F(BatchCommandTest, TheSourceIsNeverWrittenAsPage68) {
  std::mt19937 random(5);
  const std::string source = RandomSource(random, 600, 40, false);
  WriteHostFile(dir / "P068.ASC", source);
  const Outcome outcome = Command("P068.ASC p");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("File already open in module ")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\nquirefold: P068.ASC: File already open\n")) << outcome.err;
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), source);
}

// The limits are those of the shell that starts the command.
TEST_F(BatchCommandTest, FullRunWithTwelveDescriptors) {
  std::mt19937 random(6);
  WriteHostFile(dir / "src.txt", RandomSource(random, 4100, 60, false));
  const Outcome outcome = Command("src.txt p", "", "ulimit -n 12");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(PageFiles(dir.path()).size(), 68u);
}

TEST_F(BatchCommandTest, MemoryRunningOutIsReportedNotAborted) {
  if (kShadowMemory) GTEST_SKIP() << "the sanitizer's checks need more address space than this";
  // The least address space the program starts in, to a few KiB; below it the loader fails.
  auto starts = [&](int kib) {
    return Command("--version", "", "ulimit -v " + std::to_string(kib)).status == 0;
  };
  int low = 1000, high = 256000;
  ASSERT_TRUE(starts(high));
  while (high - low > 50) {
    const int middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }
  // Lines of 30,000 bytes: from a little above that least space to some MiB more, every run
  // either finishes or ends in the report, never in an abort.
  std::string source;
  for (int n = 0; n < 300; ++n) source += std::string(30000, 'x') + "\r\n";
  WriteHostFile(dir / "wide.txt", source);
  int reported = 0;
  for (int kib = high + 400; kib <= high + 4400; kib += 500) {
    SCOPED_TRACE(kib);
    WriteHostFile(dir / "W068.ASC", "old\r\n");
    const Outcome outcome = Command("wide.txt w", "", "ulimit -v " + std::to_string(kib));
    EXPECT_EQ(outcome.err.find("terminate"), std::string::npos) << outcome.err;
    if (outcome.status == 0) continue;
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("Out of string space") ||
                outcome.err.starts_with("Out of memory"))
        << outcome.err;
    EXPECT_EQ(ReadHostFile(dir / "W068.ASC"), "old\r\n");
    if (outcome.err.starts_with("Out of string space")) ++reported;
  }
  EXPECT_GT(reported, 0) << "no limit made the lines run out of room";
}

TEST_F(BatchCommandTest, AFileSizeLimitIsAFullDiskAndPage68StaysAsItWas) {
  // The program ignores the signal the limit raises itself: the write that meets it fails as on
  // a full disk, and the page whose bytes met it is named. The tail is held in memory (a few
  // lines of 4,000 bytes), or page 68 grows from the source past line 4020, one there before or
  // a new one. The limit is 100 blocks: 51,200 bytes in sh's units, 102,400 in bash's.
  std::string wide, past4100;
  for (int n = 0; n < 50; ++n) wide += std::string(4000, 'y') + "\r\n";
  for (int n = 0; n < 4100 + 20000; ++n) past4100 += "line " + std::to_string(n) + "\r\n";
  WriteHostFile(dir / "wide.txt", wide);
  WriteHostFile(dir / "long.txt", past4100);
  const std::string before = "kept\r\n\x1A" + std::string(40, 'z');
  const struct {
    const char* source;
    bool page68Before;
  } cases[] = {{"wide.txt", true}, {"long.txt", true}, {"long.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.page68Before ? ", page 68 there" : ", no page 68"));
    std::remove((dir / "T068.ASC").c_str());
    if (c.page68Before) WriteHostFile(dir / "T068.ASC", before);
    const Outcome outcome = Command(std::string(c.source) + " t", "", "ulimit -f 100");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("Disk full in module ")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\nquirefold: T068.ASC: File too large\n")) << outcome.err;
    // As it was: the same bytes, or no file at all.
    EXPECT_EQ(ReadHostFile(dir / "T068.ASC"),
              c.page68Before ? std::optional(before) : std::nullopt);
  }
}

TEST_F(BatchCommandTest, TwoRunsAtOnceAppendOneAfterTheOther) {
  // Each source is one page-68 tail of several MiB, so the two appends would overlap. The test
  // holds the lock itself while both start: both must wait for it, then take turns.
  std::string a, b;
  for (int n = 0; n < 50; ++n) {
    a += "a" + std::string(100000, static_cast<char>('A' + n % 26)) + "\r\n";
    b += "b" + std::string(100000, static_cast<char>('a' + n % 26)) + "\r\n";
  }
  const std::string tailA = ModelPages(ModelLines(a), "P").at("P068.ASC");
  const std::string tailB = ModelPages(ModelLines(b), "P").at("P068.ASC");
  WriteHostFile(dir / "a.txt", a);
  WriteHostFile(dir / "b.txt", b);
  WriteHostFile(dir / "P068.ASC", "first\r\n\x1A");
  const int held = open((dir / "P068.ASC").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::string both = "cd '" + dir.path() + "' && { '" QUIREFOLD_BINARY "' a.txt p & a=$!; '" +
                           std::string(QUIREFOLD_BINARY) +
                           "' b.txt p & b=$!; wait $a && wait $b; }";
  std::FILE* runs = popen(both.c_str(), "r");
  ASSERT_NE(runs, nullptr);
  usleep(300 * 1000);  // both read their source and wait at page 68
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "first\r\n\x1A") << "nothing written under the lock";
  flock(held, LOCK_UN);
  close(held);
  EXPECT_EQ(pclose(runs), 0);
  const std::optional<std::string> page68 = ReadHostFile(dir / "P068.ASC");
  ASSERT_TRUE(page68);
  EXPECT_TRUE(*page68 == "first\r\n" + tailA + tailB || *page68 == "first\r\n" + tailB + tailA)
      << "page 68 holds " << page68->size() << " bytes, not the two tails whole";
}

TEST_F(BatchCommandTest, TwoRunsAtOnceMakeOneNewPage68Together) {
  // No page 68 yet, and sources past line 4020: each run's page 68 grows as its source is read.
  // The run that makes it goes first; the other's tail follows it whole.
  std::string a, b;
  for (int n = 0; n < 4100 + 60000; ++n) {
    a += "a" + std::to_string(n) + std::string(60, 'A') + "\r\n";
    b += "b" + std::to_string(n) + std::string(60, 'B') + "\r\n";
  }
  const std::string tailA = ModelPages(ModelLines(a), "P").at("P068.ASC");
  const std::string tailB = ModelPages(ModelLines(b), "P").at("P068.ASC");
  WriteHostFile(dir / "a.txt", a);
  WriteHostFile(dir / "b.txt", b);
  const std::string both = "cd '" + dir.path() + "' && { '" QUIREFOLD_BINARY "' a.txt p & a=$!; '" +
                           std::string(QUIREFOLD_BINARY) +
                           "' b.txt p & b=$!; wait $a && wait $b; }";
  ASSERT_EQ(std::system(both.c_str()), 0);
  const std::optional<std::string> page68 = ReadHostFile(dir / "P068.ASC");
  ASSERT_TRUE(page68);
  EXPECT_TRUE(*page68 == tailA + tailB || *page68 == tailB + tailA)
      << "page 68 holds " << page68->size() << " bytes, not the two tails whole";
}

// A run whose source, a FIFO, stalls past line 4020 holds page 68 while it waits: another run
// waits for it, says so, and ends on a signal without touching it; a third waits until the first
// has read its source to the end, then adds its own tail after the first one's.
TEST_F(BatchCommandTest, ARunWaitingOnItsSourceHoldsPage68AndOthersWait) {
  ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
  const std::string fed = Lines(1, 5000);
  const std::string other = Lines(1, 130);
  WriteHostFile(dir / "other.txt", other);
  const std::string old = "old\r\n";
  WriteHostFile(dir / "P068.ASC", old);
  const pid_t first = Start("feed p");
  const int feed = OpenFifoForWriting(dir / "feed");
  ASSERT_GE(feed, 0);
  ASSERT_EQ(write(feed, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  // The first run appends to page 68 once its undo record is there.
  ASSERT_TRUE(WaitFor(
      [&] { return HostPathExists(dir / "P067.ASC") && HostPathExists(dir / "P068.UND"); }));
  // Each of the others in the background, its pid on the first line of what it prints.
  auto startOther = [&](const std::string& name) {
    const std::string line = "cd '" + dir.path() +
                             "' && { '" QUIREFOLD_BINARY "' -v other.txt p > '" + (scratch / name) +
                             "' 2>&1 & echo $!; wait; }";
    std::FILE* run = popen(line.c_str(), "r");
    int pid = -1;
    EXPECT_EQ(std::fscanf(run, "%d", &pid), 1);
    EXPECT_TRUE(WaitFor([&] {
      return ReadHostFile(scratch / name).value_or("").ends_with("waiting for another run\n");
    })) << ReadHostFile(scratch / name).value_or("");
    return std::make_pair(run, static_cast<pid_t>(pid));
  };
  const auto [signalled, signalledPid] = startOther("signalled");
  const auto [waiting, waitingPid] = startOther("waiting");
  (void)waitingPid;
  ASSERT_EQ(kill(signalledPid, SIGTERM), 0);
  EXPECT_EQ(WEXITSTATUS(pclose(signalled)), 0) << "the shell's own status";
  EXPECT_TRUE(ReadHostFile(scratch / "signalled")
                  .value_or("")
                  .ends_with("P068.ASC: waiting for another run\nquirefold: ended by SIGTERM\n"))
      << ReadHostFile(scratch / "signalled").value_or("");
  close(feed);  // the first run's source ends
  EXPECT_EQ(Finish(first).status, 0);
  EXPECT_EQ(pclose(waiting), 0);
  const std::optional<std::string> page68 = ReadHostFile(dir / "P068.ASC");
  EXPECT_TRUE(page68 == old + ModelPages(ModelLines(fed), "P").at("P068.ASC") +
                            ModelPages(ModelLines(other), "P").at("P068.ASC"))
      << (page68 ? page68->size() : 0) << " bytes";
}

// A terminal as the source with nothing typed yet answers that it has nothing (EAGAIN): the run
// waits for it, takes what is typed, and ends as a signal ends it, page 68 as it was.
TEST_F(BatchCommandTest, ATerminalWithNothingTypedYetIsWaitedFor) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const pid_t pid = Start("'" + terminal + "' t");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int raw = 0;
  EXPECT_EQ(waitpid(pid, &raw, WNOHANG), 0)
      << "still waiting: " << ReadHostFile(scratch / "err").value_or("");
  ASSERT_EQ(write(master, "typed\r", 6), 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGTERM);
  const Outcome outcome = Finish(pid);
  close(master);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
  EXPECT_EQ(outcome.err, "quirefold: ended by SIGTERM\n");
  EXPECT_FALSE(HostPathExists(dir / "T068.ASC"));
}

// The listing names each page as the file written is named: an existing case variant of the
// name as it is, a page made new in DOS's case.
TEST_F(BatchCommandTest, VerboseNamesTheFileWrittenAsItIsNamed) {
  WriteHostFile(dir / "src.txt", Lines(1, 130));
  WriteHostFile(dir / "ltr001.asc", "");
  WriteHostFile(dir / "Ltr068.Asc", "old\r\n");
  const Outcome outcome = Command("-v src.txt ltr");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "ltr001.asc: lines 1-59\nLTR002.ASC: lines 60-119\nLtr068.Asc: lines 120-130\n");
  EXPECT_EQ(ReadHostFile(dir / "Ltr068.Asc"), "old\r\n" + Lines(120, 130));
}

TEST_F(BatchCommandTest, UsageErrorsSayWhatWasWrongAndExitTwo) {
  for (const UsageCase& c : UsageCases()) {
    std::string arguments;
    for (const std::string& argument : c.arguments) arguments += ShellQuoted(argument) + " ";
    const Outcome outcome = Command(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments;
    EXPECT_EQ(outcome.err,
              std::string(c.first) + "\nTry 'quirefold --help' for more information.\n")
        << arguments;
    EXPECT_EQ(outcome.out, "") << arguments;
  }
  EXPECT_EQ(PageFiles(dir.path()).size(), 0u);
}

TEST_F(BatchCommandTest, HelpListsEveryOptionOfBothFormsAndVersionPrintsIt) {
  const Outcome help = Command("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"Usage: quirefold [--lf] ", "quirefold [--lf] [-v] SOURCE PREFIX",
                           "\n      --lf ", "\n  -v, --verbose ", "\n      --help ",
                           "\n      --version ", "\n      -- ", "SOURCE - reads standard input"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const Outcome version = Command("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quirefold " QUIREFOLD_VERSION "\n");
  // They act where they stand, as in coreutils: what follows is not looked at.
  EXPECT_EQ(Command("--help --bogus").status, 0);
  EXPECT_EQ(Command("--version a b c").out, "quirefold " QUIREFOLD_VERSION "\n");
}

TEST_F(BatchCommandTest, HelpAndVersionFailWhenTheirOutputCannotBeWritten) {
  for (const char* option : {"--help", "--version"}) {
    const Outcome outcome = Command(option, "/dev/full");
    EXPECT_EQ(outcome.status, 1) << option;
    EXPECT_EQ(outcome.err, "quirefold: write error: No space left on device\n") << option;
  }
  // A closed standard output is a failure too, once something was to be written to it.
  const Outcome closed = Command("--version", "-");
  EXPECT_EQ(closed.status, 1);
  EXPECT_TRUE(closed.err.starts_with("quirefold: write error")) << closed.err;
}

TEST_F(BatchCommandTest, VerboseNamesEachPageFileWrittenWithItsLines) {
  const struct {
    int lines;
    const char* prefix;
    std::string expected;
  } cases[] = {
      {0, "pg", "PG068.ASC: no lines\n"},
      {59, "pg", "PG068.ASC: lines 1-59\n"},
      {60, "pg", "PG001.ASC: lines 1-59\nPG068.ASC: line 60\n"},
      {130, "out/pg",
       "OUT/PG001.ASC: lines 1-59\nOUT/PG002.ASC: lines 60-119\nOUT/PG068.ASC: lines 120-130\n"},
  };
  fs::create_directory(dir / "out");
  for (const auto& c : cases) {
    WriteHostFile(dir / "src.txt", Lines(1, c.lines));
    const Outcome outcome = Command(std::string("-v src.txt ") + c.prefix);
    EXPECT_EQ(outcome.status, 0) << c.lines << ": " << outcome.err;
    EXPECT_EQ(outcome.out, c.expected) << c.lines;
  }

  // A long source: pages 1 to 67, then everything from line 4020 on in page 68.
  WriteHostFile(dir / "long.txt", Lines(1, 4150));
  std::string expected = "LONG001.ASC: lines 1-59\n";
  for (int page = 2; page <= 67; ++page) {
    char name[16];
    std::snprintf(name, sizeof name, "LONG%03d.ASC", page);
    expected += std::string(name) + ": lines " + std::to_string(60 * (page - 1)) + "-" +
                std::to_string(60 * page - 1) + "\n";
  }
  expected += "LONG068.ASC: lines 4020-4150\n";
  const Outcome long_run = Command("--verbose long.txt long");
  EXPECT_EQ(long_run.status, 0) << long_run.err;
  EXPECT_EQ(long_run.out, expected);

  // Without the option nothing goes to standard output.
  EXPECT_EQ(Command("long.txt long").out, "");
}

// A listing line that cannot be written ends the run at once as a failure: the pages closed
// before it stay, and page 68 is as it was (its line comes before its append commits).
TEST_F(BatchCommandTest, VerboseOutputThatCannotBeWrittenFailsTheRun) {
  WriteHostFile(dir / "src.txt", Lines(1, 70));
  const Outcome outcome = Command("-v src.txt p", "/dev/full");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "quirefold: write error: No space left on device\n");
  const auto model = ModelPages(ModelLines(Lines(1, 70)), "P");
  EXPECT_EQ(PageFiles(dir.path()),
            (std::map<std::string, std::string>{{"P001.ASC", model.at("P001.ASC")}}));
  // A short source's page 68 only: its line fails, and it stays as it was.
  WriteHostFile(dir / "short.txt", Lines(1, 10));
  WriteHostFile(dir / "S068.ASC", "old\r\n");
  const Outcome tail = Command("-v short.txt s", "/dev/full");
  EXPECT_EQ(tail.status, 1);
  EXPECT_EQ(ReadHostFile(dir / "S068.ASC"), "old\r\n");
  EXPECT_FALSE(HostPathExists(dir / "S068.UND"));
}

TEST_F(BatchCommandTest, OptionsStandAnywhereAndDoubleDashEndsThem) {
  WriteHostFile(dir / "src.txt", Lines(1, 3));
  const Outcome after = Command("src.txt p -v");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "P068.ASC: lines 1-3\n");
  const Outcome between = Command("src.txt -v q");
  EXPECT_EQ(between.out, "Q068.ASC: lines 1-3\n");

  // After "--" a word that looks like an option is an operand: here the source's name.
  WriteHostFile(dir / "-v", Lines(1, 2));
  WriteHostFile(dir / "--lf", Lines(5, 6));
  const Outcome dashV = Command("-- -v a");
  EXPECT_EQ(dashV.status, 0) << dashV.err;
  EXPECT_EQ(dashV.out, "");
  EXPECT_EQ(ReadHostFile(dir / "A068.ASC"), Lines(1, 2));
  const Outcome dashLf = Command("-v -- --lf b");
  EXPECT_EQ(dashLf.out, "B068.ASC: lines 1-2\n");
  EXPECT_EQ(ReadHostFile(dir / "B068.ASC"), Lines(5, 6));
}

TEST_F(BatchCommandTest, DashReadsStandardInput) {
  std::mt19937 random(5);
  const std::string source = RandomSource(random, 250, 90, true);
  WriteHostFile(scratch / "source", source);
  const std::map<std::string, std::string> expected = ModelPages(ModelLines(source), "IN");
  const Outcome redirected = Command("- in <'" + (scratch / "source") + "'");
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(PageFiles(dir.path()), expected);

  // From a pipe, which has no file identity to protect.
  for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
  const std::string piped = "cd '" + dir.path() + "' && cat '" + (scratch / "source") + "' | '" +
                            QUIREFOLD_BINARY "' - in 2>'" + (scratch / "err") + "'";
  const int raw = std::system(piped.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << *ReadHostFile(scratch / "err");
  EXPECT_EQ(PageFiles(dir.path()), expected);
}

TEST_F(BatchCommandTest, AFileOnStandardInputIsProtectedAsAnyOtherSource) {
  WriteHostFile(dir / "P001.ASC", Lines(1, 70));
  const Outcome outcome = Command("- p <P001.ASC");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("File already open in module ")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\nquirefold: P001.ASC: File already open\n")) << outcome.err;
  EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), Lines(1, 70));
}

TEST_F(BatchCommandTest, FailuresNameTheFileAndTheHostsReason) {
  WriteHostFile(dir / "s.txt", Lines(1, 70));
  WriteHostFile(dir / "short.txt", Lines(1, 3));
  WriteHostFile(dir / "P001.ASC", Lines(1, 70));
  fs::create_directory(dir / "adir");
  fs::create_directory(dir / "DIR068.ASC");
  WriteHostFile(dir / "RO001.ASC", "");
  chmod((dir / "RO001.ASC").c_str(), 0444);
  const bool root = geteuid() == 0;  // root writes a read-only file all the same
  const struct {
    std::string arguments;
    const char* report;  // the stop report's text, before " in module "
    std::string line;    // the line of its own after it
  } cases[] = {
      {"s.txt NO/A", "Path not found", "quirefold: NO/A001.ASC: No such file or directory"},
      {"short.txt no\\\\a", "Path not found",
       "quirefold: 'NO\\A068.ASC': No such file or directory"},
      {"none.txt x", "File not found", "quirefold: none.txt: No such file or directory"},
      {"nodir/s.txt x", "Path not found", "quirefold: nodir/s.txt: No such file or directory"},
      {"s.txt/x x", "Path not found", "quirefold: s.txt/x: Not a directory"},
      {"adir x", "Path/File access error", "quirefold: adir: Is a directory"},
      {"short.txt dir", "Path/File access error", "quirefold: DIR068.ASC: Is a directory"},
      {"s.txt 'a+b'", "Bad file name", "quirefold: A+B001.ASC: Bad file name"},
      {"s.txt toolong", "Bad file name", "quirefold: TOOLONG001.ASC: Bad file name"},
      {"P001.ASC p", "File already open", "quirefold: P001.ASC: File already open"},
      {"s.txt ro", root ? "" : "Permission denied", "quirefold: RO001.ASC: Permission denied"},
      {"'My Source.txt' x", "File not found",
       "quirefold: 'My Source.txt': No such file or directory"},
      // Control and non-printing bytes of a name never reach the terminal raw.
      {"\"$(printf 'a\\nb\\177\\351')\" x", "File not found",
       "quirefold: 'a'$'\\n''b'$'\\177\\351': No such file or directory"},
      {"\"$(printf '\\033[31mred')\" x", "File not found",
       "quirefold: $'\\033''[31mred': No such file or directory"},
  };
  for (const auto& c : cases) {
    if (*c.report == '\0') continue;
    const Outcome outcome = Command(c.arguments);
    EXPECT_EQ(outcome.status, 1) << c.arguments;
    const std::regex expected(std::string(c.report) +
                              " in module [A-Z_]{8} at address [0-9A-F]{4}:[0-9A-F]{4}\n");
    const std::size_t end = outcome.err.find('\n');
    EXPECT_TRUE(std::regex_match(outcome.err.substr(0, end + 1), expected))
        << c.arguments << ": " << outcome.err;
    EXPECT_EQ(outcome.err.substr(end + 1), c.line + "\n") << c.arguments;
  }
  EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), Lines(1, 70));
}

TEST_F(BatchCommandTest, LfGivesThePagesOfTheCrLfTwin) {
  WriteHostFile(dir / "dos.txt", Lines(1, 130));
  WriteHostFile(dir / "unix.txt", Lines(1, 130, "\n"));
  ASSERT_EQ(Command("dos.txt d").status, 0);
  const Outcome lf = Command("--lf unix.txt u");
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(lf.err, "");
  for (const char* page : {"001", "002", "068"}) {
    EXPECT_EQ(ReadHostFile(dir / ("U" + std::string(page) + ".ASC")),
              ReadHostFile(dir / ("D" + std::string(page) + ".ASC")))
        << page;
  }
  EXPECT_EQ(PageFiles(dir.path()).size(), 6u);
}

TEST_F(BatchCommandTest, LfIsAcceptedInBothPlacesAndKeepsCrLfSourcesAsTheyWere) {
  // The CR LF twin needs no reader of the Unix rule: its pages are the same under both rules.
  WriteHostFile(dir / "dos.txt", Lines(1, 130));
  const Outcome lf = Command("dos.txt --lf d");
  EXPECT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(PageFiles(dir.path()), ModelPages(ModelLines(Lines(1, 130)), "D"));
}

TEST_F(BatchCommandTest, AnLfOnlySourceGetsAHintAtLf) {
  WriteHostFile(dir / "unix.txt", Lines(1, 5, "\n"));
  const Outcome hinted = Command("unix.txt u");
  EXPECT_EQ(hinted.status, 0);
  EXPECT_EQ(hinted.err,
            "quirefold: unix.txt: holds LF but no CR, so it was read as one line; --lf reads "
            "Unix line ends\n");
  EXPECT_EQ(ReadHostFile(dir / "U068.ASC"), Lines(1, 5, "\n") + "\r\n");
  // No hint where there is nothing to hint at: a CR anywhere, or --lf given.
  WriteHostFile(dir / "mixed.txt", Lines(1, 5, "\n") + "end\r\n");
  EXPECT_EQ(Command("mixed.txt m").err, "");
  EXPECT_EQ(Command("--lf unix.txt v").err, "");
}

TEST_F(BatchCommandTest, EachEndingSignalEndsAWaitingRunWithWholePages) {
  // Two waits: for more of a FIFO source once page 3 is written, and for page 68 while another
  // run holds it. The signal ends the run there, with every page written whole, page 68 as it
  // was, and one line on standard error.
  const std::string old = "old\r\n";
  const std::string fed = Lines(1, 200);
  const std::map<std::string, std::string> model = ModelPages(ModelLines(fed), "P", old);
  ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
  WriteHostFile(dir / "src.txt", fed);
  for (const bool atPage68 : {false, true}) {
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1}) {
      SCOPED_TRACE(std::string(atPage68 ? "waiting for page 68, " : "reading a FIFO, ") +
                   strsignal(signal_number));
      for (const auto& page : PageFiles(dir.path())) std::remove((dir / page.first).c_str());
      WriteHostFile(dir / "P068.ASC", old);
      int feed = -1, held = -1;
      pid_t pid;
      if (atPage68) {
        held = open((dir / "P068.ASC").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        pid = Start("-v src.txt p");
        ASSERT_TRUE(WaitFor([&] {
          return ReadHostFile(scratch / "out")
              .value_or("")
              .ends_with("P003.ASC: lines 120-179\nP068.ASC: waiting for another run\n");
        })) << ReadHostFile(scratch / "out").value_or("");
      } else {
        pid = Start("feed p");
        feed = OpenFifoForWriting(dir / "feed");
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
        ASSERT_TRUE(
            WaitFor([&] { return ReadHostFile(dir / "P003.ASC") == model.at("P003.ASC"); }));
      }
      ASSERT_EQ(kill(pid, signal_number), 0);
      const Outcome outcome = Finish(pid);
      if (feed >= 0) close(feed);
      if (held >= 0) close(held);
      EXPECT_EQ(outcome.status, 128 + signal_number);
      EXPECT_EQ(outcome.err,
                std::string("quirefold: ended by SIG") + sigabbrev_np(signal_number) + "\n");
      std::map<std::string, std::string> expected = {{"P068.ASC", old}};
      for (const char* page : {"P001.ASC", "P002.ASC", "P003.ASC"}) expected[page] = model.at(page);
      EXPECT_EQ(PageFiles(dir.path()), expected);
    }
  }
}

TEST_F(BatchCommandTest, ASignalIgnoredWhenTheCommandStartsStaysIgnored) {
  // As a shell leaves SIGINT and SIGQUIT for a background job: the run goes on to its end.
  ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
  const pid_t pid = Start("feed p", "trap '' INT QUIT");
  const int feed = OpenFifoForWriting(dir / "feed");
  ASSERT_GE(feed, 0);
  ASSERT_EQ(write(feed, "a\r\n", 3), 3);
  usleep(50 * 1000);  // the line is read
  kill(pid, SIGINT);
  kill(pid, SIGQUIT);
  usleep(50 * 1000);
  ASSERT_EQ(write(feed, "b\r\n", 3), 3);
  close(feed);
  const Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "a\r\nb\r\n");
}

TEST_F(BatchCommandTest, AClosedStandardOutputIsAWriteErrorNotASilentEnd) {
  WriteHostFile(dir / "src.txt", Lines(1, 130));
  // A pipe whose reader has gone: the write fails (SIGPIPE is ignored) and says so.
  const std::string line = "cd '" + dir.path() + "' && { '" QUIREFOLD_BINARY "' -v src.txt q 2>'" +
                           (scratch / "err") + "'; echo $? >'" + (scratch / "status") +
                           "'; } | true";
  ASSERT_EQ(std::system(line.c_str()), 0);
  EXPECT_EQ(ReadHostFile(scratch / "status"), "1\n");
  EXPECT_EQ(ReadHostFile(scratch / "err"), "quirefold: write error: Broken pipe\n");
  // The pages told before the pipe went stay, whole; page 68 is as it was: not there.
  const auto model = ModelPages(ModelLines(Lines(1, 130)), "Q");
  const auto pages = PageFiles(dir.path());
  EXPECT_FALSE(pages.contains("Q068.ASC"));
  for (const auto& [name, bytes] : pages) EXPECT_EQ(bytes, model.at(name)) << name;
}

// Standard output closed from the start: a run that writes nothing to it is no failure, one
// that writes is, at its first line.
TEST_F(BatchCommandTest, AStandardOutputClosedFromTheStartFailsOnlyTheRunThatWritesToIt) {
  WriteHostFile(dir / "src.txt", Lines(1, 130));
  const Outcome quiet = Command("src.txt q", "-");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(PageFiles(dir.path()), ModelPages(ModelLines(Lines(1, 130)), "Q"));
  const Outcome verbose = Command("-v src.txt v", "-");
  EXPECT_EQ(verbose.status, 1);
  EXPECT_EQ(verbose.err, "quirefold: write error: Bad file descriptor\n");
  EXPECT_EQ(ReadHostFile(dir / "V001.ASC"), Lines(1, 59)) << "closed before its line failed";
  EXPECT_FALSE(HostPathExists(dir / "V068.ASC")) << "as it was";
}

// Makes a socket at `path`, as a server would; its descriptor.
int MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

TEST_F(BatchCommandTest, EveryKindOfFileAsSourceAndAsPage) {
  // Sources may be anything that can be read, and lose nothing; pages are regular files, and
  // anything else is refused before a byte is written to it, at once.
  const std::string text = Lines(1, 130);
  const std::map<std::string, std::string> model = ModelPages(ModelLines(text), "P");
  WriteHostFile(dir / "regular.txt", text);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = MakeSocket(dir / "sock");
  fs::create_symlink("/dev/null", dir / "null");
  const std::string refused = "Path/File access error in module ";
  enum class Writer { kNone, kBefore, kLater };
  const struct Case {
    const char* what;
    std::string arguments;
    Writer writer;
    std::function<void()> arrange;
    int status;
    std::string err;  // the start of what standard error holds
    std::map<std::string, std::string> pages;
  } cases[] = {
      {"a regular source", "regular.txt p", Writer::kNone, [] {}, 0, "", model},
      {"a FIFO whose writer waits for it", "fifo p", Writer::kBefore, [] {}, 0, "", model},
      {"a FIFO whose writer comes later", "fifo p", Writer::kLater, [] {}, 0, "", model},
      {"a socket as the source",
       "sock p",
       Writer::kNone,
       [] {},
       1,
       "Device I/O error in module ",
       {}},
      {"a device through a symbolic link as the source",
       "null p",
       Writer::kNone,
       [] {},
       0,
       "",
       {{"P068.ASC", ""}}},
      {"a FIFO as page 1",
       "regular.txt p",
       Writer::kNone,
       [&] { ASSERT_EQ(mkfifo((dir / "P001.ASC").c_str(), 0600), 0); },
       1,
       refused,
       {}},
      {"a FIFO as page 68",
       "regular.txt p",
       Writer::kNone,
       [&] { ASSERT_EQ(mkfifo((dir / "P068.ASC").c_str(), 0600), 0); },
       1,
       refused,
       {{"P001.ASC", model.at("P001.ASC")}, {"P002.ASC", model.at("P002.ASC")}}},
      {"a socket as page 68",
       "regular.txt p",
       Writer::kNone,
       [&] { close(MakeSocket(dir / "P068.ASC")); },
       1,
       refused,
       {{"P001.ASC", model.at("P001.ASC")}, {"P002.ASC", model.at("P002.ASC")}}},
      {"a device through a symbolic link as page 1",
       "regular.txt p",
       Writer::kNone,
       [&] { fs::create_symlink("/dev/zero", dir / "P001.ASC"); },
       1,
       refused,
       {}},
      {"a device through a symbolic link as page 68",
       "regular.txt p",
       Writer::kNone,
       [&] { fs::create_symlink("/dev/null", dir / "P068.ASC"); },
       1,
       refused,
       {{"P001.ASC", model.at("P001.ASC")}, {"P002.ASC", model.at("P002.ASC")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".ASC") fs::remove(entry.path());
    }
    c.arrange();
    std::thread writer;
    if (c.writer != Writer::kNone) {
      writer = std::thread([&, later = c.writer == Writer::kLater] {
        if (later) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Blocks until the program opens the FIFO; then all of it, and the end.
        const int fd = open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        [[maybe_unused]] ssize_t ignored = write(fd, text.data(), text.size());
        close(fd);
      });
    }
    const Outcome outcome = Command(c.arguments);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(c.err)) << outcome.err;
    if (c.err == refused) {
      const std::string page = c.pages.empty() ? "P001.ASC" : "P068.ASC";
      EXPECT_TRUE(outcome.err.ends_with("\nquirefold: " + page + ": not a regular file\n"))
          << outcome.err;
    }
    // The regular page files (a FIFO left there is not opened: no writer would come).
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".ASC" && entry.is_regular_file()) {
        pages[entry.path().filename().string()] = *ReadHostFile(entry.path());
      }
    }
    EXPECT_EQ(pages, c.pages);
  }
  close(sock);
}

}  // namespace
}  // namespace quirefold::testing
