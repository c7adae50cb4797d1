#include "dos_files/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos_files/dos_names.h"
#include "dos_files/host_paths.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
 protected:
  // Writes `bytes` as a new file through the services; returns the error number.
  int CreateWith(const std::string& dosName, const std::string& bytes) {
    int handle = -1;
    if (int error = files.Create(dosName, handle); error != 0) return error;
    if (int error =
            files.Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        error != 0) {
      files.Close(handle);
      return error;
    }
    return files.Close(handle);
  }

  int OpenReadError(const std::string& dosName) {
    int handle = -1;
    const int error = files.OpenRead(dosName, 0, handle);
    if (error == 0) files.Close(handle);
    return error;
  }

  // The whole file read through the services, or the error number as text.
  std::string ReadWhole(const std::string& dosName) {
    int handle = -1;
    if (int error = files.OpenRead(dosName, 0, handle); error != 0) {
      return "error " + std::to_string(error);
    }
    std::string bytes;
    uint8_t buffer[7];  // small reads come from the read-ahead
    std::size_t count = 0;
    while (files.Read(handle, buffer, sizeof buffer, count) == 0 && count > 0) {
      bytes.append(reinterpret_cast<char*>(buffer), count);
    }
    files.Close(handle);
    return bytes;
  }

  TempDir dir;
  HostFiles files{dir.path()};
};

// Write and read system calls made by this process so far.
std::pair<long, long> SystemCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0, reads = 0, writes = 0;
  while (io >> key >> value) {
    if (key == "syscr:") reads = value;
    if (key == "syscw:") writes = value;
  }
  return {reads, writes};
}

TEST(DosNamesTest, CreatableNames) {
  for (const char* good : {"LTR001.ASC", "A", "ABCDEFGH.ABC", "C:\\X\\A.B", "c:a.b", "..\\A.",
                           "DIR/SUB\\P068.ASC", "\xB3\xFF.X"}) {
    EXPECT_TRUE(IsCreatableDosName(good)) << good;
  }
  for (const char* bad : {"A+B.ASC",
                          "A\"B",
                          "A,B",
                          "A;B",
                          "A<B",
                          "A=B",
                          "A>B",
                          "A[B",
                          "A]B",
                          "A|B",
                          "A*",
                          "A?",
                          "AB:C",
                          "C:A:B",
                          "ABCDEFGHI.A",
                          "A.ABCD",
                          "A.B.C",
                          ".ASC",
                          "",
                          "DIR\\",
                          "A\x01"
                          "B",
                          "A\tB",
                          "L+R\\A"}) {
    EXPECT_FALSE(IsCreatableDosName(bad)) << ::testing::PrintToString(std::string(bad));
  }
}

TEST_F(HostFilesTest, NamesSeparatorsDrivesAndLetterCase) {
  fs::create_directories(dir / "Letters/sub");
  WriteHostFile(dir / "Letters/sub/Offer.txt", "offer");
  WriteHostFile(dir / "Letters/sub/OFFER.TXT2", "other");
  EXPECT_EQ(ReadWhole("LETTERS\\SUB\\OFFER.TXT"), "offer");
  EXPECT_EQ(ReadWhole("c:letters/Sub\\offer.txt"), "offer");
  EXPECT_EQ(ReadWhole(std::string("C:") + dir.path() + "\\LETTERS\\SUB\\OFFER.TXT"), "offer");
  EXPECT_EQ(ReadWhole("LETTERS\\\\SUB\\OFFER.TXT"), "offer");

  // Several case variants: the exact name first, else the first in byte order.
  WriteHostFile(dir / "b.txt", "small");
  WriteHostFile(dir / "B.txt", "mixed");
  WriteHostFile(dir / "b.TXT", "other");
  EXPECT_EQ(ReadWhole("b.txt"), "small");
  EXPECT_EQ(ReadWhole("B.TXT"), "mixed");

  // A new file gets its name in upper case; a case variant is the same file.
  ASSERT_EQ(CreateWith("letters\\new.asc", "1"), 0);
  EXPECT_TRUE(HostPathExists(dir / "Letters/NEW.ASC"));
  ASSERT_EQ(CreateWith("LETTERS\\SUB\\OFFER.TXT", "2"), 0);
  EXPECT_EQ(ReadHostFile(dir / "Letters/sub/Offer.txt"), "2");
  EXPECT_FALSE(HostPathExists(dir / "Letters/sub/OFFER.TXT"));
}

// A directory too large to read for every name is asked after each case variant instead: the
// same file comes out as from a small one, the first variant in byte order.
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
    SCOPED_TRACE(where);
    const std::string in = std::string(where) + "/";
    WriteHostFile(dir / (in + "p001.Asc"), "lower p");
    WriteHostFile(dir / (in + "P001.asc"), "upper P");
    WriteHostFile(dir / (in + "Q1.TXT"), "q");
    EXPECT_EQ(ReadWhole(in + "p001.asc"), "upper P");
    EXPECT_EQ(ReadWhole(in + "p001.Asc"), "lower p") << "the exact name first";
    EXPECT_EQ(ReadWhole(in + "q1.txt"), "q");
    EXPECT_EQ(ReadWhole(in + "R001.ASC"), "error 53");
    EXPECT_EQ(ReadWhole(in + "2001"), "error 53");
    ASSERT_EQ(CreateWith(in + "P001.ASC", "new"), 0);
    EXPECT_EQ(ReadHostFile(dir / (in + "P001.asc")), "new");
    ASSERT_EQ(CreateWith(in + "r001.asc", "made"), 0);
    EXPECT_EQ(ReadHostFile(dir / (in + "R001.ASC")), "made");
  }
}

// Where a file stands, without looking the file up: the directory ResolveDosName finds, case
// and all, whether or not the file (or a case variant of it) is there.
TEST_F(HostFilesTest, ErrorNumbers) {
  fs::create_directory(dir / "ADIR");
  WriteHostFile(dir / "FILE", "x");
  int smallWrite = 0, largeWrite = 0;
  {
    const FileSizeLimit full(0);  // the disk is full
    smallWrite = CreateWith("FULL.ASC", "x");
    largeWrite = CreateWith("FULL.ASC", std::string(1 << 20, 'x'));
  }
  struct Case {
    const char* what;
    int error;
    int expected;
  } cases[] = {
      {"read a missing file", OpenReadError("NONE.TXT"), 53},
      {"read in a missing directory", OpenReadError("NODIR\\A.TXT"), 76},
      {"read through a file as directory", OpenReadError("FILE\\A.TXT"), 76},
      {"read a directory", OpenReadError("ADIR"), 75},
      {"read a directory named with a separator", OpenReadError("ADIR\\"), 75},
      {"create in a missing directory", CreateWith("NODIR\\A.ASC", "x"), 76},
      {"create over a directory", CreateWith("ADIR", "x"), 75},
      {"create a bad name", CreateWith("A+B.ASC", "x"), 64},
      {"create a long name", CreateWith("ABCDEFGHI.ASC", "x"), 64},
      {"disk full on a small write (at close)", smallWrite, 61},
      {"disk full on a large write", largeWrite, 61},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;

  int handle = -1;
  EXPECT_EQ(files.OpenAppend("ADIR", handle), 75);
  EXPECT_EQ(files.OpenAppend("NODIR\\X", handle), 76);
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
      {"a large write to a full disk",
       failureOf(files.Write(full, reinterpret_cast<const uint8_t*>(big.data()), big.size())),
       "full.asc", EFBIG},
      {"closing every file, one of them on a full disk", failureOf(files.CloseAll()), "FULL.ASC",
       EFBIG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.name, c.name) << c.what;
    EXPECT_EQ(c.failure.hostError, c.hostError) << c.what;
    EXPECT_EQ(c.failure.reason, c.reason) << c.what;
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

TEST_F(HostFilesTest, AFileOpenForReadingIsNotWritten) {
  WriteHostFile(dir / "SRC.TXT", "source");
  fs::create_hard_link(dir / "SRC.TXT", dir / "LINK.TXT");
  int source = -1;
  ASSERT_EQ(files.OpenRead("src.txt", 0, source), 0);
  int handle = -1;
  EXPECT_EQ(files.Create("SRC.TXT", handle), 55);
  EXPECT_EQ(files.Create("LINK.TXT", handle), 55);
  EXPECT_EQ(files.OpenAppend("link.txt", handle), 55);
  EXPECT_EQ(ReadHostFile(dir / "SRC.TXT"), "source");
  files.Close(source);
  EXPECT_EQ(CreateWith("LINK.TXT", "new"), 0);
}

TEST_F(HostFilesTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "new"},
      {"abc", "abcnew"},
      {"12\x1A"
       "4\x1A",
       "12new"},
      {"12\x1A"
       "456789",
       "12new6789"},
      {"\x1A" + std::string(128, 'x'), "\x1A" + std::string(128, 'x') + "new"},
      {std::string(200, 'x') + "\x1A", std::string(200, 'x') + "new"},
  };
  for (const Case& c : cases) {
    WriteHostFile(dir / "P068.ASC", c.before);
    int handle = -1;
    ASSERT_EQ(files.OpenAppend("p068.asc", handle), 0);
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>("new"), 3), 0);
    ASSERT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), c.after) << ::testing::PrintToString(c.before);
  }
  int handle = -1;
  ASSERT_EQ(files.OpenAppend("MISSING.ASC", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "MISSING.ASC"), "");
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
    EXPECT_EQ(ReadHostFile(dir / "LONG.ASC"),
              limit == 0 ? std::optional(waiting + text) : std::nullopt);
    fs::remove(dir / "LONG.ASC");
  }
}

TEST_F(HostFilesTest, ScratchOutlivesCloseAllAndLeavesNoName) {
  int scratch = -1;
  ASSERT_EQ(files.CreateScratch(scratch), 0);
  const std::string text = std::string(100000, 's') + "end";
  ASSERT_EQ(files.Write(scratch, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  ASSERT_EQ(files.CloseAll(), 0);
  uint8_t buffer[8] = {};
  std::size_t count = 0;
  ASSERT_EQ(files.ReadAt(scratch, 100000, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "end");
  EXPECT_EQ(files.Close(scratch), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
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

// Bytes of a scratch file go on at the end of what a file was given, copied by the host, and
// the same where the two files lie on file systems the host does not copy between.
TEST_F(HostFilesTest, ScratchBytesFollowWhatTheFileWasGiven) {
  int scratch = -1;
  ASSERT_EQ(files.CreateScratch(scratch), 0);
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "scratch line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(files.Write(scratch, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  ASSERT_EQ(files.Write(scratch, reinterpret_cast<const uint8_t*>("tail"), 4), 0);  // buffered
  std::vector<std::string> targets = {"COPY.ASC"};
  if (fs::is_directory("/dev/shm")) {
    targets.push_back("/dev/shm/QF" + std::to_string(getpid() % 100000) + ".ASC");
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    WriteHostFile(target.starts_with("/") ? target : dir / target, "old\x1A");
    int handle = -1;
    ASSERT_EQ(files.OpenAppend(target, handle), 0);
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>("<"), 1), 0);
    ASSERT_EQ(files.AppendScratch(handle, scratch, 7, text.size() - 7 + 4), 0);
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>(">"), 1), 0);
    EXPECT_EQ(files.AppendScratch(handle, scratch, text.size() + 4, 10), 57) << "past the end";
    ASSERT_EQ(files.Close(handle), 0);
    const std::string path = target.starts_with("/") ? target : dir / target;
    EXPECT_TRUE(ReadHostFile(path) == "old<" + text.substr(7) + "tail>");
    if (target.starts_with("/")) fs::remove(path);
  }
  EXPECT_EQ(files.Close(scratch), 0);
}

TEST_F(HostFilesTest, APage68PutBackIsAsItWasAbsentIncluded) {
  // Made by this run, a page 68 put back is gone again; one that was there keeps its bytes.
  const std::string text = "new line\r\n";
  auto write = [&](int handle) {
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  };
  int handle = -1;
  ASSERT_EQ(files.OpenAppend("NEW068.ASC", handle), 0);
  write(handle);
  EXPECT_EQ(files.PutBackAppends(), 0);
  EXPECT_FALSE(HostPathExists(dir / "NEW068.ASC"));

  WriteHostFile(dir / "OLD068.ASC", "");
  ASSERT_EQ(files.OpenAppend("OLD068.ASC", handle), 0);
  write(handle);
  EXPECT_EQ(files.PutBackAppends(), 0);
  EXPECT_EQ(ReadHostFile(dir / "OLD068.ASC"), "") << "there before: kept, empty as it was";
}

// An append that is not to be kept goes back as it was whichever call closes it, its buffered
// text dropped and a file it made removed; asked to keep again, it keeps.
TEST_F(HostFilesTest, AnAppendNotKeptGoesBackWhicheverCallClosesIt) {
  struct Case {
    const char* what;
    bool existed;
    bool keep;
    int (*close)(HostFiles& files, int handle);
  };
  auto closeOne = [](HostFiles& f, int handle) { return f.Close(handle); };
  auto closeAll = [](HostFiles& f, int) { return f.CloseAll(); };
  auto serviceEnds = [](HostFiles&, int) { return 0; };  // the service's own end
  const Case cases[] = {
      {"there before, closed", true, false, closeOne},
      {"there before, all closed", true, false, closeAll},
      {"made by the run, closed", false, false, closeOne},
      {"made by the run, all closed", false, false, closeAll},
      {"made by the run, the service ending", false, false, serviceEnds},
      {"kept again, closed", true, true, closeOne},
  };
  const std::string old = std::string("old\r\n\x1A") + "after the mark";
  // More than the write buffer holds, so that some of it has reached the file.
  const std::string text = std::string(100000, 'n') + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    {
      HostFiles own(here.path());
      if (c.existed) WriteHostFile(here / "P068.ASC", old);
      int handle = -1;
      ASSERT_EQ(own.OpenAppend("P068.ASC", handle), 0);
      ASSERT_EQ(own.KeepAppended(handle, false), 0);
      ASSERT_EQ(own.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
      ASSERT_EQ(own.Write(handle, reinterpret_cast<const uint8_t*>("more"), 4), 0);  // buffered
      if (c.keep) {
        ASSERT_EQ(own.KeepAppended(handle, true), 0);
      }
      EXPECT_EQ(c.close(own, handle), 0);
    }
    const std::optional<std::string> page = ReadHostFile(here / "P068.ASC");
    if (c.keep) {
      EXPECT_EQ(page, "old\r\n" + text + "more");
    } else if (c.existed) {
      EXPECT_EQ(page, old);
    } else {
      EXPECT_FALSE(page);
    }
  }
  int handle = -1;
  ASSERT_EQ(files.Create("PAGE.ASC", handle), 0);
  EXPECT_EQ(files.KeepAppended(handle, false), 52) << "no file opened for appending";
  EXPECT_EQ(files.KeepAppended(999, false), 52);
  EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(HostFilesTest, ARunWaitingForPage68FollowsTheNameWhenTheFileItWaitedForGoes) {
  // One run makes page 68 and must put it back; another, waiting meanwhile, then makes its own
  // under the same name, and nothing of it goes to the file that was removed.
  HostFiles other(dir.path());
  int first = -1, second = -1;
  ASSERT_EQ(files.OpenAppend("P068.ASC", first), 0);
  EXPECT_EQ(other.OpenAppend("P068.ASC", second), kNotReadyYet);
  ASSERT_EQ(files.Write(first, reinterpret_cast<const uint8_t*>("lost\r\n"), 6), 0);
  EXPECT_EQ(files.PutBackAppends(), 0);
  ASSERT_EQ(other.OpenAppend("P068.ASC", second), 0);
  ASSERT_EQ(other.Write(second, reinterpret_cast<const uint8_t*>("kept\r\n"), 6), 0);
  ASSERT_EQ(other.Close(second), 0);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "kept\r\n");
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
