// The command `quirefold SOURCE PREFIX`, run as the built binary in a temporary directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "formatter/page_model.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class BatchCommandTest : public ::testing::Test {
 protected:
  // Runs the binary in `dir` with the arguments (given shell-quoted).
  Outcome Command(const std::string& arguments) {
    const std::string line = "cd '" + dir.path() + "' && '" QUIREFOLD_BINARY "' " + arguments +
                             " >'" + (scratch / "out") + "' 2>'" + (scratch / "err") + "'";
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
