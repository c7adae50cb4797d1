#include "dos_files/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos_files/dos_paths.h"
#include "dos_files/file_services_calls.h"
#include "dos_files/host_descriptor.h"
#include "dos_files/posix_file.h"
#include "posix_test_util.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  int CreateWith(const std::string& dosName, const std::string& bytes) {
    return testing::CreateWith(files, dosName, bytes);
  }
  int OpenReadError(const std::string& dosName) { return testing::OpenReadError(files, dosName); }
  std::string ReadWhole(const std::string& dosName) { return testing::ReadWhole(files, dosName); }

  TempDir dir;
  HostFiles files{dir.path()};
};

// Write and read system calls made by this process so far. Read with plain system calls into
// a buffer of its own, so that nothing between two readings but the calls measured takes memory
// (a sanitizer's runtime makes write calls of its own when it does).
std::pair<long, long> SystemCalls() {
  char text[1024];
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
  if (fd >= 0) close(fd);
  text[std::max<ssize_t>(got, 0)] = '\0';
  auto value = [&text](const char* key) {
    const char* at = std::strstr(text, key);
    return at == nullptr ? -1L : std::strtol(at + std::strlen(key), nullptr, 10);
  };
  return {value("syscr: "), value("syscw: ")};
}

// On a host that tells letter case, DOS's case-blind names are looked up: a drive before an
// absolute name is the host's root, and among several case variants the exact name comes first.
TEST_F(HostFilesTest, DrivesAndLetterCase) {
  fs::create_directories(dir / "Letters/sub");
  WriteHostFile(dir / "Letters/sub/Offer.txt", "offer");
  EXPECT_EQ(ReadWhole(std::string("C:") + dir.path() + "\\LETTERS\\SUB\\OFFER.TXT"), "offer");

  // Several case variants: the exact name first, else the first in byte order.
  WriteHostFile(dir / "b.txt", "small");
  WriteHostFile(dir / "B.txt", "mixed");
  WriteHostFile(dir / "b.TXT", "other");
  EXPECT_EQ(ReadWhole("b.txt"), "small");
  EXPECT_EQ(ReadWhole("B.TXT"), "mixed");

  // A new file gets its name in upper case; a case variant is the same file, with no second
  // one beside it.
  ASSERT_EQ(CreateWith("letters\\new.asc", "1"), 0);
  EXPECT_TRUE(HostPathExists(dir / "Letters/NEW.ASC"));
  EXPECT_FALSE(HostPathExists(dir / "Letters/new.asc"));
  ASSERT_EQ(CreateWith("LETTERS\\SUB\\OFFER.TXT", "2"), 0);
  EXPECT_EQ(ReadHostFile(dir / "Letters/sub/Offer.txt"), "2");
  EXPECT_FALSE(HostPathExists(dir / "Letters/sub/OFFER.TXT"));
}

// A directory too large to read for every name is asked after each case variant instead: the
// same file comes out as from a small one, the first variant in byte order. Names told ahead
// (ExpectNames) change nothing of that: each is still looked up as it stands when it is opened,
// a variant made meanwhile included.
TEST_F(HostFilesTest, ALargeDirectoryMatchesLetterCaseAsASmallOne) {
  fs::create_directory(dir / "small");
  fs::create_directory(dir / "large");
  for (int i = 0; i < 6000; ++i) {
    const int fd = open((dir / ("large/filler" + std::to_string(i) + ".txt")).c_str(),
                        O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  for (const char* where : {"small", "large"}) {
    for (const bool toldAhead : {false, true}) {
      SCOPED_TRACE(std::string(where) + (toldAhead ? ", told ahead" : ""));
      const std::string in = std::string(where) + "/";
      for (const char* made : {"p001.Asc", "P001.asc", "Q1.TXT", "R001.ASC", "s001.aSC"}) {
        fs::remove(dir / (in + made));
      }
      WriteHostFile(dir / (in + "p001.Asc"), "lower p");
      WriteHostFile(dir / (in + "P001.asc"), "upper P");
      WriteHostFile(dir / (in + "Q1.TXT"), "q");
      if (toldAhead) {
        files.ExpectNames({in + "P001.ASC", in + "Q1.TXT", in + "R001.ASC", in + "S001.ASC",
                           in + "2001", "NODIR\\X.ASC"});
      }
      WriteHostFile(dir / (in + "s001.aSC"), "made after");
      EXPECT_EQ(ReadWhole(in + "p001.asc"), "upper P");
      EXPECT_EQ(ReadWhole(in + "p001.Asc"), "lower p") << "the exact name first";
      EXPECT_EQ(ReadWhole(in + "q1.txt"), "q");
      EXPECT_EQ(ReadWhole(in + "S001.ASC"), "made after");
      EXPECT_EQ(ReadWhole(in + "R001.ASC"), "error 53");
      EXPECT_EQ(ReadWhole(in + "2001"), "error 53");
      ASSERT_EQ(CreateWith(in + "P001.ASC", "new"), 0);
      EXPECT_EQ(ReadHostFile(dir / (in + "P001.asc")), "new");
      ASSERT_EQ(CreateWith(in + "r001.asc", "made"), 0);
      EXPECT_EQ(ReadHostFile(dir / (in + "R001.ASC")), "made");
    }
  }
  // What is looked up ahead: every case variant of a name in the large directory, in byte
  // order, the name itself among them; nothing where the directory is read whole or missing.
  const std::unique_ptr<FileHost> host = MakePosixFileHost(dir.path());
  const std::vector<std::string> lookups =
      ProbedLookups(*host, {"large\\Pa1.x", "small\\P001.ASC", "none\\P001.ASC", "LARGE\\9"});
  const std::string large = dir / "large/";
  EXPECT_EQ(lookups, (std::vector<std::string>{large + "PA1.X", large + "PA1.x", large + "Pa1.X",
                                               large + "Pa1.x", large + "pA1.X", large + "pA1.x",
                                               large + "pa1.X", large + "pa1.x", large + "9"}));
}

// A limit on the size of a file stands in for a full disk, at once and at the close.
TEST_F(HostFilesTest, AFullDiskIsDiskFull) {
  int smallWrite = 0, largeWrite = 0;
  {
    const FileSizeLimit full(0);  // the disk is full
    smallWrite = CreateWith("FULL.ASC", "x");
    largeWrite = CreateWith("FULL.ASC", std::string(1 << 20, 'x'));
  }
  EXPECT_EQ(smallWrite, 61) << "on a small write (at close)";
  EXPECT_EQ(largeWrite, 61) << "on a large write";
}

TEST_F(HostFilesTest, AFailureKeepsItsNameAndTheHostsReason) {
  fs::create_directory(dir / "ADIR");
  WriteHostFile(dir / "FILE", "x");
  WriteHostFile(dir / "SRC.TXT", "x");
  ASSERT_EQ(mkfifo((dir / "FIFO.ASC").c_str(), 0600), 0);
  const FileSizeLimit diskFull(0);  // from here on
  // Each failure as LastFailure tells it right after the call.
  auto failureOf = [&](int error) {
    EXPECT_NE(error, 0);
    return files.LastFailure();
  };
  int source = -1;
  ASSERT_EQ(files.OpenRead("SRC.TXT", 0, source), 0);
  int full = -1;
  ASSERT_EQ(files.Create("full.asc", full), 0);
  const std::string big(1 << 20, 'x');
  int buffered = -1;
  ASSERT_EQ(files.Create("FULL.ASC", buffered), 0);
  ASSERT_EQ(files.Write(buffered, reinterpret_cast<const uint8_t*>("x"), 1), 0);
  const struct {
    const char* what;
    FileFailure failure;
    const char* name;
    int hostError;
    std::string reason = {};
  } cases[] = {
      {"read a missing file", failureOf(OpenReadError("NONE.TXT")), "NONE.TXT", ENOENT},
      {"read in a missing directory", failureOf(OpenReadError("NODIR\\A.TXT")), "NODIR\\A.TXT",
       ENOENT},
      {"read through a file", failureOf(OpenReadError("FILE/A.TXT")), "FILE/A.TXT", ENOTDIR},
      {"read a directory", failureOf(OpenReadError("ADIR")), "ADIR", EISDIR},
      // The service's own rules have no host reason, even right after a host failure.
      {"create a bad name", failureOf(CreateWith("A+B.ASC", "x")), "A+B.ASC", 0},
      {"create over the source", failureOf(CreateWith("src.txt", "x")), "src.txt", 0},
      {"create over a directory", failureOf(CreateWith("ADIR", "x")), "ADIR", EISDIR},
      {"create over a FIFO", failureOf(CreateWith("fifo.asc", "x")), "fifo.asc", 0,
       "not a regular file"},
      // A file written is named as it is named where it is: made new, in DOS's letter case.
      {"a large write to a full disk",
       failureOf(files.Write(full, reinterpret_cast<const uint8_t*>(big.data()), big.size())),
       "FULL.ASC", EFBIG},
      {"closing every file, one of them on a full disk", failureOf(files.CloseAll()), "FULL.ASC",
       EFBIG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.name, c.name) << c.what;
    EXPECT_EQ(c.failure.hostError, c.hostError) << c.what;
    EXPECT_EQ(c.failure.reason, c.reason) << c.what;
    EXPECT_EQ(c.failure.hostMessage, c.hostError != 0 ? std::strerror(c.hostError) : "") << c.what;
    EXPECT_EQ(c.failure.fileSizeLimit, c.hostError == EFBIG) << c.what;
  }
}

// Standard input in place of a named source: descriptor 0 is pointed at `path` for the test.
class StandardInputTest : public HostFilesTest {
 protected:
  void RedirectStandardInput(const std::string& path, int flags = O_RDONLY) {
    const int fd = open(path.c_str(), flags);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
    close(fd);
  }
  ~StandardInputTest() override {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

  int saved_ = dup(STDIN_FILENO);
};

TEST_F(StandardInputTest, ReadsItAndProtectsTheFileItIs) {
  WriteHostFile(dir / "P001.ASC", "from standard input");
  RedirectStandardInput(dir / "P001.ASC");
  int handle = -1;
  ASSERT_EQ(files.OpenStandardInput(handle), 0);
  std::string bytes(64, '\0');
  std::size_t count = 0;
  ASSERT_EQ(files.Read(handle, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), count), 0);
  EXPECT_EQ(bytes.substr(0, count), "from standard input");
  // The redirected file is the source: no page may be written over it, by any name.
  int page = -1;
  EXPECT_EQ(files.Create("p001.asc", page), 55);
  EXPECT_EQ(files.OpenAppend("P001.ASC", page), 55);
  EXPECT_EQ(files.LastFailure().name, "P001.ASC");
  EXPECT_EQ(files.CloseAll(), 0);
  // Closing the source leaves the program's standard input open.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
  EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), "from standard input");
}

TEST_F(StandardInputTest, ADirectoryOrAClosedInputIsRefusedByTheNameDash) {
  RedirectStandardInput(dir.path(), O_RDONLY | O_DIRECTORY);
  int handle = -1;
  EXPECT_EQ(files.OpenStandardInput(handle), 75);
  EXPECT_EQ(files.LastFailure().name, "-");
  EXPECT_EQ(files.LastFailure().hostError, EISDIR);
  close(STDIN_FILENO);
  EXPECT_EQ(files.OpenStandardInput(handle), 57);
  EXPECT_EQ(files.LastFailure().name, "-");
  EXPECT_EQ(files.LastFailure().hostError, EBADF);
}

TEST_F(HostFilesTest, SmallReadsAndWritesAreBuffered) {
  const auto before = SystemCalls();
  int handle = -1;
  ASSERT_EQ(files.Create("BYTES.ASC", handle), 0);
  for (int i = 0; i < 20000; ++i) {
    const uint8_t byte = static_cast<uint8_t>('a' + i % 26);
    ASSERT_EQ(files.Write(handle, &byte, 1), 0);
  }
  ASSERT_EQ(files.Close(handle), 0);
  ASSERT_EQ(files.OpenRead("BYTES.ASC", 0, handle), 0);
  std::size_t total = 0, count = 0;
  uint8_t byte;
  while (files.Read(handle, &byte, 1, count) == 0 && count == 1) ++total;
  files.Close(handle);
  const auto after = SystemCalls();
  EXPECT_EQ(total, 20000u);
  EXPECT_LT(after.first - before.first, 10);
  EXPECT_LT(after.second - before.second, 10);
  EXPECT_EQ(files.CommitAll(), 0);
}

// A long write after bytes that wait in the buffer: both go to the host in one system call, in
// their order; where the disk fills part way (a size limit), the file keeps what fitted.
TEST_F(HostFilesTest, ALongWriteTakesTheBufferedBytesAlongInOneCall) {
  const std::string waiting = "waiting\r\n";
  const std::string text(300000, 'L');
  const std::size_t whole = waiting.size() + text.size();
  for (const std::size_t limit : {std::size_t{0}, std::size_t{4}, std::size_t{1000}, whole - 1}) {
    SCOPED_TRACE(limit);
    std::optional<FileSizeLimit> full;
    WriteHostFile(dir / "LONG.ASC", "");  // there before, so that it is seen as it grows
    int handle = -1;
    ASSERT_EQ(files.OpenAppend("LONG.ASC", handle), 0);
    ASSERT_EQ(files.KeepAppended(handle, limit == 0), 0);  // cut short: not kept, put back
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>(waiting.data()), waiting.size()),
              0);
    if (limit != 0) full.emplace(limit);
    const auto before = SystemCalls();
    const int error =
        files.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const auto after = SystemCalls();
    if (limit == 0) {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(after.second - before.second, 1) << "one write";
    } else {
      EXPECT_EQ(error, 61);
      int fd = open((dir / "LONG.ASC").c_str(), O_RDONLY | O_CLOEXEC);
      std::string kept(whole, '\0');
      kept.resize(static_cast<std::size_t>(read(fd, kept.data(), kept.size())));
      close(fd);
      EXPECT_EQ(kept, (waiting + text).substr(0, limit)) << "what fitted, in order";
    }
    full.reset();
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadHostFile(dir / "LONG.ASC"), limit == 0 ? waiting + text : "");
    fs::remove(dir / "LONG.ASC");
  }
}

// The pages of a commit are synced side by side; what is reported is the first failure in the
// order the files were written, with its name, and every file is still synced.
ino_t failing_inodes[2] = {};
std::atomic<int> syncs_seen{0};
int FailingSync(int fd) {
  ++syncs_seen;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      (info.st_ino == failing_inodes[0] || info.st_ino == failing_inodes[1])) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

TEST_F(HostFilesTest, ACommitReportsTheFirstFailingFileInOrder) {
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.ASC", i);
    ASSERT_EQ(CreateWith(name, std::string(1000, 'x')), 0);
  }
  struct stat info {};
  ASSERT_EQ(stat((dir / "F31.ASC").c_str(), &info), 0);
  failing_inodes[0] = info.st_ino;
  ASSERT_EQ(stat((dir / "F07.ASC").c_str(), &info), 0);
  failing_inodes[1] = info.st_ino;
  syncs_seen = 0;
  files.SetSyncCall(&FailingSync);
  EXPECT_EQ(files.CommitAll(), 57);
  EXPECT_EQ(files.LastFailure().name, "F07.ASC");
  EXPECT_EQ(files.LastFailure().hostError, EIO);
  EXPECT_EQ(syncs_seen.load(), 40 + 1) << "every file and the directory";
  files.SetSyncCall(nullptr);
}

// A run killed while it appends: a child process appends to page 68 and ends without a word
// (no destructor, no put-back), as a SIGKILL or a power cut would leave it. The next run on the
// page puts it back from its undo record, once, and as often as it is cut short doing so.
TEST_F(HostFilesTest, AnAppendKilledMidwayIsPutBackByTheNextRun) {
  const std::string old = "old line\r\n\x1A";
  auto killedAppend = [&](const std::string& page, const std::string& text, bool keep) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HostFiles dying(dir.path());
      int handle = -1;
      if (dying.OpenAppend(page, handle) != 0) _exit(3);
      dying.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      if (keep && dying.CommitAppend(handle) != 0) _exit(4);
      dying.CommitAll();  // what was written reaches the file, as the page cache keeps it
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
  };
  const std::string text(200000, 't');
  WriteHostFile(dir / "P068.ASC", old);
  killedAppend("P068.ASC", text, false);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC")->size(), old.size() - 1 + text.size()) << "torn";
  ASSERT_TRUE(HostPathExists(dir / "P068.UND"));
  const std::string record = *ReadHostFile(dir / "P068.UND");
  bool putBack = false;
  EXPECT_EQ(files.RecoverAppend("p068.asc", putBack), 0);
  EXPECT_TRUE(putBack);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), old);
  EXPECT_FALSE(HostPathExists(dir / "P068.UND"));
  // Cut short after the page went back but before its record went: done again, the same page.
  WriteHostFile(dir / "P068.UND", record);
  EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 0);
  EXPECT_TRUE(putBack);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), old);
  EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 0);
  EXPECT_FALSE(putBack) << "nothing left to undo";

  // An append that committed before the kill stays; a page 68 that was not there appears only
  // whole or not at all, and nothing of a killed run stays beside it.
  killedAppend("P068.ASC", "kept\r\n", true);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "old line\r\nkept\r\n");
  killedAppend("NEW068.ASC", text, false);
  EXPECT_FALSE(HostPathExists(dir / "NEW068.ASC"));
  EXPECT_EQ(files.RecoverAppend("NEW068.ASC", putBack), 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"P068.ASC"});
}

// Where the host makes no nameless file, a new page 68 is a hidden temporary in a slot of its
// own name. A killed run's is removed by the next run's recovery, looked for by name (a large
// directory is not read); one that a run still holds locked stays, as do other pages' and names
// that are no slot.
TEST_F(HostFilesTest, AKilledRunsTemporaryGoesAndALiveRunsStays) {
  EXPECT_EQ(TemporaryName("P068.ASC", 0), ".P068.ASC.000000");
  const std::string first = dir / TemporaryName("P068.ASC", 0);
  const std::string last = dir / TemporaryName("P068.ASC", kTemporarySlots - 1);
  const std::string live = dir / TemporaryName("P068.ASC", 3);
  const std::string others = dir / TemporaryName("Q068.ASC", 0);
  const std::string noSlot = dir / ".P068.ASC.x1y2z3";
  for (const std::string& path : {first, last, live, others, noSlot}) WriteHostFile(path, "t");
  const Descriptor held(open(live.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(flock(held.Get(), LOCK_EX | LOCK_NB), 0);
  bool putBack = true;
  EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 0);
  EXPECT_FALSE(putBack);
  EXPECT_FALSE(HostPathExists(first));
  EXPECT_FALSE(HostPathExists(last));
  EXPECT_TRUE(HostPathExists(live));
  EXPECT_TRUE(HostPathExists(others));
  EXPECT_TRUE(HostPathExists(noSlot));
}

// A record that is not the page's is never applied: one of another file (a page 68 made anew
// since, whose inode may be the old one's), a damaged one, or a user's own file of that name.
// The run is refused, naming the record, and both files stay as they are.
TEST_F(HostFilesTest, ARecordThatIsNotThePagesIsRefusedAndLeftAlone) {
  WriteHostFile(dir / "P068.ASC", "old\r\n");
  {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HostFiles dying(dir.path());
      int handle = -1;
      if (dying.OpenAppend("P068.ASC", handle) != 0) _exit(3);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  const std::string record = *ReadHostFile(dir / "P068.UND");
  std::string damaged = record;
  damaged[20] = static_cast<char>(damaged[20] ^ 1);
  const struct {
    const char* what;
    std::string page;
    std::string record;
  } cases[] = {
      {"another file by that name now", "new\r\n", record},
      {"a damaged record", "old\r\n", damaged},
      {"a user's own file", "old\r\n", "my notes\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "P068.ASC");
    WriteHostFile(dir / "P068.ASC", c.page);
    WriteHostFile(dir / "P068.UND", c.record);
    bool putBack = true;
    EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 75);
    EXPECT_FALSE(putBack);
    EXPECT_EQ(files.LastFailure().name, "P068.UND");
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), c.page);
    EXPECT_EQ(ReadHostFile(dir / "P068.UND"), c.record);
    int handle = -1;
    EXPECT_EQ(files.OpenAppend("P068.ASC", handle), 75) << "nothing appended over it";
  }
}

// A crash while the record itself was written may leave its name with nothing in it, or with its
// length and zero bytes. The page was never changed under such a record (its first byte changes
// once the record is on the disk): it goes, nothing is put back, and the page can be appended
// to, whether the recovery or the append's open finds it.
TEST_F(HostFilesTest, ARecordACrashCutShortInItsWritingGoes) {
  for (const std::string& record : {std::string(), std::string(58, '\0')}) {
    SCOPED_TRACE(record.size());
    WriteHostFile(dir / "P068.ASC", "old\r\n");
    WriteHostFile(dir / "P068.UND", record);
    bool putBack = true;
    EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 0);
    EXPECT_FALSE(putBack);
    EXPECT_FALSE(HostPathExists(dir / "P068.UND"));
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "old\r\n");

    WriteHostFile(dir / "P068.UND", record);
    int handle = -1;
    EXPECT_EQ(files.OpenAppend("P068.ASC", handle), kNotReadyYet) << "the record goes first";
    EXPECT_FALSE(HostPathExists(dir / "P068.UND"));
    ASSERT_EQ(files.OpenAppend("P068.ASC", handle), 0);
    EXPECT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>("new\r\n"), 5), 0);
    EXPECT_EQ(files.CommitAppend(handle), 0);
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "old\r\nnew\r\n");
  }
  // A file of that name with anything but zero bytes in it is no such leaving.
  WriteHostFile(dir / "P068.UND", std::string(57, '\0') + "x");
  bool putBack = true;
  EXPECT_EQ(files.RecoverAppend("P068.ASC", putBack), 75);
  EXPECT_TRUE(HostPathExists(dir / "P068.UND"));
}

TEST_F(HostFilesTest, AFifoIsReadWholeAndItsWriterWaitedFor) {
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  // The test of whether it can be opened does not open it: a writer waiting in its open for a
  // reader waits on (let go, it would write into a pipe that is closed again at once).
  std::atomic<bool> writerOpened{false};
  std::thread waitingWriter([&] {
    const int fd = open((dir / "FIFO").c_str(), O_WRONLY | O_CLOEXEC);
    writerOpened = true;
    if (fd >= 0) close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // in its open by now
  EXPECT_TRUE(files.CanOpenRead("fifo", 0x40));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(writerOpened) << "the test let the waiting writer go on";
  close(open((dir / "FIFO").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // lets it go now
  waitingWriter.join();
  EXPECT_FALSE(files.CanOpenRead("NONE", 0x40));

  int handle = -1;
  ASSERT_EQ(files.OpenRead("FIFO", 0, handle), 0);
  uint8_t buffer[16];
  std::size_t count = 99;
  EXPECT_EQ(files.Read(handle, buffer, sizeof buffer, count), kNotReadyYet)
      << "no writer yet is no end yet";
  const int writer = open((dir / "FIFO").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(files.Read(handle, buffer, sizeof buffer, count), kNotReadyYet);
  ASSERT_EQ(write(writer, "ab", 2), 2);
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "ab");
  close(writer);
  ASSERT_EQ(files.Read(handle, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(count, 0u) << "the end, once the writer has gone";
  files.Close(handle);
}

TEST_F(HostFilesTest, OnlyRegularFilesAreWritten) {
  // A FIFO with a reader that would take the bytes, one without (whose open would wait), a
  // device through a symbolic link: each refused before anything reaches it.
  ASSERT_EQ(mkfifo((dir / "READ.ASC").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "LONE.ASC").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "NULL.ASC");
  const int reader = open((dir / "READ.ASC").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  for (const char* name : {"READ.ASC", "LONE.ASC", "NULL.ASC"}) {
    int handle = -1;
    EXPECT_EQ(files.Create(name, handle), 75) << name;
    EXPECT_EQ(files.LastFailure().reason, "not a regular file") << name;
    EXPECT_EQ(files.OpenAppend(name, handle), 75) << name;
  }
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "the FIFO holds no byte, and no writer had it";
  close(reader);
}

}  // namespace
}  // namespace quirefold::testing
