// The command `quirefold SOURCE PREFIX`, run as the built binary in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "formatter/page_model.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressChecks = true;
#elif defined(__has_feature)
constexpr bool kAddressChecks = __has_feature(address_sanitizer);
#else
constexpr bool kAddressChecks = false;
#endif

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class BatchCommandTest : public ::testing::Test {
 protected:
  // Runs the binary in `dir` with the arguments (given shell-quoted), after the shell command
  // `before` (in a shell of its own, as for ulimit).
  Outcome Command(const std::string& arguments, const std::string& before = "true") {
    // The shell's own notice of a child's signal is not the command's output.
    const std::string line = "exec 2>/dev/null; cd '" + dir.path() + "' && (" + before +
                             "; exec '" QUIREFOLD_BINARY "' " + arguments + ") >'" +
                             (scratch / "out") + "' 2>'" + (scratch / "err") + "'";
    const int raw = std::system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), source);
}

// The limits are those of the shell that starts the command.
TEST_F(BatchCommandTest, FullRunWithTwelveDescriptors) {
  std::mt19937 random(6);
  WriteHostFile(dir / "src.txt", RandomSource(random, 4100, 60, false));
  const Outcome outcome = Command("src.txt p", "ulimit -n 12");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(PageFiles(dir.path()).size(), 68u);
}

TEST_F(BatchCommandTest, MemoryRunningOutIsReportedNotAborted) {
  if (kAddressChecks) GTEST_SKIP() << "the address checks need more address space than this";
  // The least address space the program starts in, to a few KiB; below it the loader fails.
  auto starts = [&](int kib) {
    return Command("--version", "ulimit -v " + std::to_string(kib)).status == 0;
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
    const Outcome outcome = Command("wide.txt w", "ulimit -v " + std::to_string(kib));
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

TEST_F(BatchCommandTest, Page68OnAFullDiskStaysAsItWas) {
  // A file-size limit fails the writes as a full disk does; the signal it raises is ignored.
  std::string source;
  for (int n = 0; n < 50; ++n) source += std::string(4000, 'y') + "\r\n";
  WriteHostFile(dir / "src.txt", source);
  const std::string before = "kept\r\n\x1A" + std::string(40, 'z');
  WriteHostFile(dir / "T068.ASC", before);
  const Outcome outcome = Command("src.txt t", "trap '' XFSZ; ulimit -f 100");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.err.starts_with("Disk full in module ")) << outcome.err;
  EXPECT_EQ(ReadHostFile(dir / "T068.ASC"), before);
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

TEST_F(BatchCommandTest, UsageHelpAndVersion) {
  for (const char* wrong : {"only-one", "a b c", "--bogus x"}) {
    const Outcome outcome = Command(wrong);
    EXPECT_EQ(outcome.status, 2) << wrong;
    EXPECT_NE(outcome.err.find("Usage"), std::string::npos) << wrong;
  }
  const Outcome help = Command("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("SOURCE PREFIX"), std::string::npos);
  const Outcome version = Command("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quirefold " QUIREFOLD_VERSION "\n");
}

}  // namespace
}  // namespace quirefold::testing
