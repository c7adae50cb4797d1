// The full-screen program over every kind of file as source and as page, and ended by a signal:
// a source loses nothing, whatever it is; a page is a regular file or refused before it is
// written to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "posix_test_util.h"
#include "run_cycle/run_test_util.h"
#include "screen_kit/platform/posix_signals.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

class FileKindsTest : public RunTest {
 protected:
  ~FileKindsTest() override {
    machine.SetFiles(nullptr);
    RestoreSignals();
  }

  // A whole run over `source` with prefix LTR, answered No at the end.
  ProgramExit RunOver(const std::string& source) {
    TypeLine(source);
    TypeLine("ltr");
    machine.Type("N");
    return Run();
  }
};

// A writer of `text` into the FIFO `path`: it waits in its open until the program opens the
// FIFO for reading, as `printf ... > fifo` does; after `delay` it begins.
std::thread FifoWriter(const std::string& path, const std::string& text,
                       std::chrono::milliseconds delay = {}) {
  return std::thread([path, text, delay] {
    std::this_thread::sleep_for(delay);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t ignored = write(fd, text.data(), text.size());
    close(fd);
  });
}

TEST_F(FileKindsTest, AFifoSourceIsReadWholeWhetherItsWriterWaitsOrComesLater) {
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  const std::string text = Lines(1, 70);
  // The writer already waits: the file-exists test must not let it write into a pipe that is
  // closed again before the formatter opens it. Ten times, as the loss came and went.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::remove((dir / "LTR068.ASC").c_str());
    std::thread writer = FifoWriter(dir / "FIFO", text);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // in its open by now
    const ProgramExit exit = RunOver("fifo");
    writer.join();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(Page("LTR001.ASC"), Lines(1, 59));
    EXPECT_EQ(Page("LTR068.ASC"), Lines(60, 70));
  }
  // No writer yet when the run opens it: the run waits for one, and for the end it brings.
  std::remove((dir / "LTR068.ASC").c_str());
  std::thread later = FifoWriter(dir / "FIFO", text, std::chrono::milliseconds(200));
  const ProgramExit exit = RunOver("fifo");
  later.join();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(Page("LTR068.ASC"), Lines(60, 70));
}

TEST_F(FileKindsTest, ADeviceIsASourceAndASocketIsNone) {
  fs::create_symlink("/dev/null", dir / "NULL");
  EXPECT_EQ(RunOver("null").status, 0);
  EXPECT_EQ(Page("LTR068.ASC"), "");

  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "SOCK").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  TypeLine("sock");
  TypeLine("x");
  RunToWait();  // a socket cannot be opened as a file: the error box waits for a key
  EXPECT_EQ(machine.RowText(14, 20, 60),
            std::string(11, ' ') + "Path name not found!" + std::string(10, ' '));
  close(sock);
}

TEST_F(FileKindsTest, APageThatIsNoRegularFileIsRefusedBeforeItIsWrittenTo) {
  WriteHostFile(dir / "SRC.TXT", Lines(1, 70));
  const struct {
    const char* what;
    const char* page;
    std::function<void()> arrange;
  } cases[] = {
      {"a FIFO as page 1", "LTR001.ASC",
       [&] { ASSERT_EQ(mkfifo((dir / "LTR001.ASC").c_str(), 0600), 0); }},
      {"a FIFO as page 68", "LTR068.ASC",
       [&] { ASSERT_EQ(mkfifo((dir / "LTR068.ASC").c_str(), 0600), 0); }},
      {"a device through a symbolic link as page 68", "LTR068.ASC",
       [&] { fs::create_symlink("/dev/null", dir / "LTR068.ASC"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"LTR001.ASC", "LTR068.ASC"}) std::remove((dir / name).c_str());
    c.arrange();
    TypeLine("src.txt");
    TypeLine("ltr");
    const ProgramExit exit = Run();
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(exit.report.starts_with("Path/File access error in module ")) << exit.report;
    EXPECT_EQ(exit.hostLine, std::string("quirefold: ") + c.page + ": not a regular file");
    struct stat info;
    ASSERT_EQ(stat((dir / c.page).c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode)) << "left as it was";
  }
}

TEST_F(FileKindsTest, AtTheScreenCtrlBreakIsIgnoredAndEveryOtherEndingSignalEndsTheRun) {
  InstallEndingSignals(SignalForm::kScreen);
  WriteHostFile(dir / "SRC.TXT", Lines(1, 200));
  for (int signal_number : {SIGINT, SIGQUIT, SIGUSR1, SIGTERM}) {
    SCOPED_TRACE(SignalName(signal_number));
    for (const char* name : {"LTR001.ASC", "LTR002.ASC", "LTR003.ASC", "LTR068.ASC"}) {
      std::remove((dir / name).c_str());
    }
    SignallingFiles files(dir.path(), "LTR002.ASC", 1, signal_number);
    machine.SetFiles(&files);
    const bool ignored = signal_number == SIGINT || signal_number == SIGQUIT;
    TypeLine("src.txt");
    TypeLine("ltr");
    if (ignored) machine.Type("N");
    const ProgramExit exit = Run();
    machine.SetFiles(nullptr);
    EXPECT_TRUE(files.raised());
    if (ignored) {
      EXPECT_EQ(exit.status, 0);
      EXPECT_EQ(Page("LTR068.ASC"), Lines(180, 200));
      continue;
    }
    // Ended at the step boundary after the first line of page 2 (this machine sees every
    // one): the page keeps that line, whole, and nothing after it is begun.
    EXPECT_EQ(exit.status, 128 + signal_number);
    EXPECT_EQ(exit.hostLine, "quirefold: ended by " + SignalName(signal_number));
    EXPECT_EQ(Page("LTR002.ASC"), Lines(60, 60));
    EXPECT_EQ(Page("LTR068.ASC"), std::nullopt);
    EXPECT_FALSE(Page("LTR003.ASC"));
    RestoreSignals();
    InstallEndingSignals(SignalForm::kScreen);
  }
}

}  // namespace
}  // namespace quirefold::testing
