// The file services of the host the tests run on, as every host's must behave: DOS names,
// error numbers and the host's words for them, the source protected, page 68's append with its
// Ctrl-Z window and put-back, another run waited for, scratch files, and a pipe as the source.
#include "dos_files/file_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/stop_report.h"
#include "dos_files/dos_files.h"
#include "dos_files/file_services_calls.h"
#include "dos_files/forwarding_host.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

class FileServicesTest : public ::testing::Test {
 protected:
  int CreateWith(const std::string& dosName, const std::string& bytes) {
    return testing::CreateWith(*files, dosName, bytes);
  }
  int OpenReadError(const std::string& dosName) { return testing::OpenReadError(*files, dosName); }
  std::string ReadWhole(const std::string& dosName) { return testing::ReadWhole(*files, dosName); }

  TempDir dir;
  std::unique_ptr<FileServices> files = HostFilesIn(dir.path());
};

TEST_F(FileServicesTest, NamesSeparatorsAndDrives) {
  fs::create_directories(dir / "Letters/sub");
  WriteHostFile(dir / "Letters/sub/Offer.txt", "offer");
  WriteHostFile(dir / "Letters/sub/OFFER.TXT2", "other");
  EXPECT_EQ(ReadWhole("LETTERS\\SUB\\OFFER.TXT"), "offer");
  EXPECT_EQ(ReadWhole("c:letters/Sub\\offer.txt"), "offer") << "a drive before a relative name";
  EXPECT_EQ(ReadWhole(dir.path() + "\\LETTERS\\SUB\\OFFER.TXT"), "offer") << "a full name";
  EXPECT_EQ(ReadWhole("LETTERS\\\\SUB\\OFFER.TXT"), "offer");
  EXPECT_EQ(ReadWhole("LETTERS\\SUB\\OFFER"), "error 53");

  // A file written by another case of its name is the one that is there.
  ASSERT_EQ(CreateWith("letters\\new.asc", "1"), 0);
  EXPECT_EQ(ReadHostFile(dir / "Letters/NEW.ASC"), "1");
  ASSERT_EQ(CreateWith("LETTERS\\SUB\\OFFER.TXT", "2"), 0);
  EXPECT_EQ(ReadHostFile(dir / "Letters/sub/Offer.txt"), "2");
  EXPECT_EQ(ReadHostFile(dir / "Letters/sub/OFFER.TXT2"), "other");
}

// A dot or blanks at the end of a component stand for nothing, as DOS reads a name, on every
// host alike (Windows would strip them itself, a POSIX host look for them): D. is D with an
// empty extension; a component with a second dot names no file.
TEST_F(FileServicesTest, ADotOrBlanksEndingAComponentStandForNothing) {
  fs::create_directory(dir / "D");
  ASSERT_EQ(CreateWith("d.\\p001.asc", "one"), 0);
  EXPECT_EQ(ReadHostFile(dir / "D/P001.ASC"), "one");
  ASSERT_EQ(CreateWith("d .\\p002.asc  ", "two"), 0);
  EXPECT_EQ(ReadHostFile(dir / "D/P002.ASC"), "two");
  EXPECT_EQ(ReadWhole("D.\\P001.ASC "), "one");
  EXPECT_EQ(ReadWhole("D\\P001.ASC."), "error 64") << "a second dot";
  EXPECT_EQ(CreateWith("D\\P001.ASC.", "x"), 64);
  EXPECT_EQ(CreateWith("D.X.\\P001.ASC", "x"), 64);
  EXPECT_EQ(ReadHostFile(dir / "D/P001.ASC"), "one");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "D") << "nothing made beside it";
  }
  for (const auto& entry : fs::directory_iterator(dir / "D")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "P001.ASC" || name == "P002.ASC") << name;
  }
}

TEST_F(FileServicesTest, ErrorNumbers) {
  fs::create_directory(dir / "ADIR");
  WriteHostFile(dir / "FILE", "x");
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
  };
  for (const Case& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;

  int handle = -1;
  EXPECT_EQ(files->OpenAppend("ADIR", handle), 75);
  EXPECT_EQ(files->OpenAppend("NODIR\\X", handle), 76);
}

// One failure gives one DOS number, with its text, on every host: the rules find a directory
// where a file is wanted, and a handle the host no longer knows is a device's failure.
TEST_F(FileServicesTest, ADirectoryAndAClosedStandardInputGiveOneNumberOnEveryHost) {
  fs::create_directory(dir / "ADIR");
  EXPECT_EQ(OpenReadError("ADIR"), 75);
  EXPECT_EQ(ErrorText(75), "Path/File access error");
  EXPECT_NE(files->LastFailure().hostError, 0) << "the host's own words for it";
  int handle = -1;
  {
    const ClosedStandardInput closed;
    EXPECT_EQ(files->OpenStandardInput(handle), 57);
  }
  EXPECT_EQ(ErrorText(57), "Device I/O error");
  EXPECT_EQ(files->LastFailure().name, "-");
  EXPECT_NE(files->LastFailure().hostError, 0);
}

// A failure keeps the name it concerned; one the host refused keeps the host's code and its
// words for it, one of the service's own rules neither.
TEST_F(FileServicesTest, AFailureKeepsItsNameAndTheHostsWords) {
  fs::create_directory(dir / "ADIR");
  WriteHostFile(dir / "SRC.TXT", "x");
  int source = -1;
  ASSERT_EQ(files->OpenRead("SRC.TXT", 0, source), 0);
  auto failureOf = [&](int error) {
    EXPECT_NE(error, 0);
    return files->LastFailure();
  };
  const struct {
    const char* what;
    FileFailure failure;
    const char* name;
    bool byTheHost;
  } cases[] = {
      {"read a missing file", failureOf(OpenReadError("NONE.TXT")), "NONE.TXT", true},
      {"read in a missing directory", failureOf(OpenReadError("NODIR\\A.TXT")), "NODIR\\A.TXT",
       true},
      {"create a bad name", failureOf(CreateWith("A+B.ASC", "x")), "A+B.ASC", false},
      {"create over the source", failureOf(CreateWith("src.txt", "x")), "src.txt", false},
      {"create in a missing directory", failureOf(CreateWith("NODIR\\A.ASC", "x")), "NODIR\\A.ASC",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.name, c.name) << c.what;
    EXPECT_EQ(c.failure.hostError != 0, c.byTheHost) << c.what;
    EXPECT_EQ(!c.failure.hostMessage.empty(), c.byTheHost) << c.what;
    EXPECT_EQ(c.failure.hostMessage.find_first_of("\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(c.failure.reason, "") << c.what;
  }
  EXPECT_EQ(files->Close(source), 0);
}

TEST_F(FileServicesTest, AFileOpenForReadingIsNotWritten) {
  WriteHostFile(dir / "SRC.TXT", "source");
  fs::create_hard_link(dir / "SRC.TXT", dir / "LINK.TXT");
  int source = -1;
  ASSERT_EQ(files->OpenRead("src.txt", 0, source), 0);
  int handle = -1;
  EXPECT_EQ(files->Create("SRC.TXT", handle), 55);
  EXPECT_EQ(files->Create("LINK.TXT", handle), 55);
  EXPECT_EQ(files->OpenAppend("link.txt", handle), 55);
  EXPECT_EQ(ReadHostFile(dir / "SRC.TXT"), "source");
  files->Close(source);
  EXPECT_EQ(CreateWith("LINK.TXT", "new"), 0);
}

TEST_F(FileServicesTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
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
    ASSERT_EQ(files->OpenAppend("p068.asc", handle), 0);
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>("new"), 3), 0);
    ASSERT_EQ(files->Close(handle), 0);
    EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), c.after) << ::testing::PrintToString(c.before);
  }
  int handle = -1;
  ASSERT_EQ(files->OpenAppend("MISSING.ASC", handle), 0);
  ASSERT_EQ(files->Close(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "MISSING.ASC"), "");
}

TEST_F(FileServicesTest, ScratchOutlivesCloseAllAndLeavesNoName) {
  int scratch = -1;
  ASSERT_EQ(files->CreateScratch(scratch), 0);
  const std::string text = std::string(100000, 's') + "end";
  ASSERT_EQ(files->Write(scratch, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  ASSERT_EQ(files->CloseAll(), 0);
  uint8_t buffer[8] = {};
  std::size_t count = 0;
  ASSERT_EQ(files->ReadAt(scratch, 100000, buffer, sizeof buffer, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "end");
  EXPECT_EQ(files->Close(scratch), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Bytes of a scratch file go on at the end of what a file was given, copied by the host, and
// the same where the two files lie on file systems the host does not copy between (on Linux;
// Windows copies none, and the test has only the first file there).
TEST_F(FileServicesTest, ScratchBytesFollowWhatTheFileWasGiven) {
  int scratch = -1;
  ASSERT_EQ(files->CreateScratch(scratch), 0);
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "scratch line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(files->Write(scratch, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  ASSERT_EQ(files->Write(scratch, reinterpret_cast<const uint8_t*>("tail"), 4), 0);  // buffered
  std::vector<std::string> targets = {"COPY.ASC"};
  std::optional<TempDir> elsewhere;
  if (const std::string another = AnotherFileSystem(); !another.empty()) {
    elsewhere.emplace(another);
    targets.push_back(*elsewhere / "COPY.ASC");
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::string path = target == "COPY.ASC" ? dir / target : target;
    WriteHostFile(path, "old\x1A");
    int handle = -1;
    ASSERT_EQ(files->OpenAppend(target, handle), 0);
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>("<"), 1), 0);
    ASSERT_EQ(files->AppendScratch(handle, scratch, 7, text.size() - 7 + 4), 0);
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(">"), 1), 0);
    EXPECT_EQ(files->AppendScratch(handle, scratch, text.size() + 4, 10), 57) << "past the end";
    ASSERT_EQ(files->Close(handle), 0);
    EXPECT_TRUE(ReadHostFile(path) == "old<" + text.substr(7) + "tail>");
  }
  EXPECT_EQ(files->Close(scratch), 0);
}

// Runs appending to a page 68 that is not there see nothing of each other's: the first kept
// gives it its name, and a later one's text follows as on any page 68 that is there, under its
// lock (waited for while another run appends to it). One put back leaves nothing behind.
TEST_F(FileServicesTest, RunsOnAnAbsentPage68NeverLoseOrMixATail) {
  const std::unique_ptr<FileServices> second = HostFilesIn(dir.path());
  const std::unique_ptr<FileServices> third = HostFilesIn(dir.path());
  const std::unique_ptr<FileServices> fourth = HostFilesIn(dir.path());
  auto write = [](FileServices& service, int handle, const std::string& text) {
    ASSERT_EQ(service.Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  };
  int one = -1, two = -1, lost = -1, locker = -1;
  ASSERT_EQ(files->OpenAppend("P068.ASC", one), 0);
  ASSERT_EQ(second->OpenAppend("P068.ASC", two), 0) << "nothing to wait for";
  ASSERT_EQ(third->OpenAppend("p068.asc", lost), 0);
  write(*files, one, "one\r\n");
  write(*second, two, "two\r\n");
  write(*third, lost, "lost\r\n");
  EXPECT_EQ(files->CommitAll(), 0);
  EXPECT_FALSE(HostPathExists(dir / "P068.ASC")) << "absent until kept";
  EXPECT_EQ(third->PutBackAppend(lost), 0);
  EXPECT_EQ(second->CommitAppend(two), 0);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "two\r\n");
  // Another run appends to the page now: the first waits for it, then follows it.
  ASSERT_EQ(fourth->OpenAppend("P068.ASC", locker), 0);
  write(*fourth, locker, "four\r\n");
  EXPECT_EQ(files->CommitAppend(one), kNotReadyYet);
  EXPECT_EQ(fourth->CommitAppend(locker), 0);
  EXPECT_EQ(files->CommitAppend(one), 0);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "two\r\nfour\r\none\r\n");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"P068.ASC"}) << "no record or temporary left";
}

TEST_F(FileServicesTest, APage68PutBackIsAsItWasAbsentIncluded) {
  // Made by this run, a page 68 put back is gone again; one that was there keeps its bytes.
  const std::string text = "new line\r\n";
  auto write = [&](int handle) {
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
  };
  int handle = -1;
  ASSERT_EQ(files->OpenAppend("NEW068.ASC", handle), 0);
  write(handle);
  EXPECT_EQ(files->PutBackAppend(handle), 0);
  EXPECT_FALSE(HostPathExists(dir / "NEW068.ASC"));

  WriteHostFile(dir / "OLD068.ASC", "");
  ASSERT_EQ(files->OpenAppend("OLD068.ASC", handle), 0);
  write(handle);
  EXPECT_EQ(files->PutBackAppend(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "OLD068.ASC"), "") << "there before: kept, empty as it was";

  // More than the write buffer holds, so that the bytes after the Ctrl-Z are written over.
  WriteHostFile(dir / "MARK068.ASC", "old\x1Atail");
  ASSERT_EQ(files->OpenAppend("MARK068.ASC", handle), 0);
  const std::string many(100000, 'm');
  ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(many.data()), many.size()), 0);
  EXPECT_EQ(ReadHostFile(dir / "MARK068.ASC")->substr(0, 5), "oldmm");
  EXPECT_EQ(files->PutBackAppend(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "MARK068.ASC"), "old\x1Atail") << "the bytes written over, back";

  // A page ending in its one Ctrl-Z: the mark itself is the byte written over, and comes back.
  WriteHostFile(dir / "END068.ASC", "old\r\n\x1A");
  ASSERT_EQ(files->OpenAppend("END068.ASC", handle), 0);
  ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(many.data()), many.size()), 0);
  EXPECT_EQ(ReadHostFile(dir / "END068.ASC")->substr(0, 6), "old\r\nm");
  EXPECT_EQ(files->PutBackAppend(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "END068.ASC"), "old\r\n\x1A");
}

// An append that is not to be kept goes back as it was whichever call closes it, its buffered
// text dropped and a file it made removed; asked to keep again, it keeps.
TEST_F(FileServicesTest, AnAppendNotKeptGoesBackWhicheverCallClosesIt) {
  struct Case {
    const char* what;
    bool existed;
    bool keep;
    int (*close)(FileServices& files, int handle);
  };
  auto closeOne = [](FileServices& f, int handle) { return f.Close(handle); };
  auto closeAll = [](FileServices& f, int) { return f.CloseAll(); };
  auto serviceEnds = [](FileServices&, int) { return 0; };  // the service's own end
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
      const std::unique_ptr<FileServices> service = HostFilesIn(here.path());
      FileServices& own = *service;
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
  ASSERT_EQ(files->Create("PAGE.ASC", handle), 0);
  EXPECT_EQ(files->KeepAppended(handle, false), 52) << "no file opened for appending";
  EXPECT_EQ(files->KeepAppended(999, false), 52);
  EXPECT_EQ(files->Close(handle), 0);
}

// A put-back concerns the one file it names: another file appended to meanwhile stays open and
// is kept, and a handle that was not opened for appending (a page written, one closed by the
// put-back before) is refused and left as it is.
TEST_F(FileServicesTest, APutBackConcernsItsOwnAppendAlone) {
  const auto bytes = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
  WriteHostFile(dir / "A068.ASC", "a\r\n");
  int back = -1, kept = -1, page = -1;
  ASSERT_EQ(files->OpenAppend("A068.ASC", back), 0);
  ASSERT_EQ(files->OpenAppend("B068.ASC", kept), 0);
  ASSERT_EQ(files->Create("PAGE.ASC", page), 0);
  ASSERT_EQ(files->Write(back, bytes("lost\r\n"), 6), 0);
  ASSERT_EQ(files->Write(kept, bytes("kept\r\n"), 6), 0);
  EXPECT_EQ(files->PutBackAppend(page), 52) << "a page written, not appended to";
  EXPECT_EQ(files->PutBackAppend(back), 0);
  EXPECT_EQ(files->PutBackAppend(back), 52) << "closed by the put-back";
  EXPECT_EQ(files->PutBackAppend(999), 52);
  EXPECT_EQ(files->Write(page, bytes("page\r\n"), 6), 0) << "the page is still open";
  EXPECT_EQ(files->CloseAll(), 0);
  EXPECT_EQ(ReadHostFile(dir / "A068.ASC"), "a\r\n");
  EXPECT_EQ(ReadHostFile(dir / "B068.ASC"), "kept\r\n");
  EXPECT_EQ(ReadHostFile(dir / "PAGE.ASC"), "page\r\n");
}

// A page 68 held by another run is not opened until that run lets it go: the second waits
// (kNotReadyYet), and then writes after what the first appended.
TEST_F(FileServicesTest, Page68IsAppendedToByOneRunAtATime) {
  WriteHostFile(dir / "P068.ASC", "before\x1A");
  const std::unique_ptr<FileServices> other = HostFilesIn(dir.path());
  int first = -1, second = -1;
  ASSERT_EQ(files->OpenAppend("P068.ASC", first), 0);
  EXPECT_EQ(other->OpenAppend("p068.asc", second), kNotReadyYet);
  ASSERT_EQ(files->Write(first, reinterpret_cast<const uint8_t*>("one\r\n"), 5), 0);
  EXPECT_EQ(other->OpenAppend("P068.ASC", second), kNotReadyYet) << "still held";
  ASSERT_EQ(files->Close(first), 0);
  ASSERT_EQ(other->OpenAppend("P068.ASC", second), 0);
  ASSERT_EQ(other->Write(second, reinterpret_cast<const uint8_t*>("two\r\n"), 5), 0);
  ASSERT_EQ(other->Close(second), 0);
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "beforeone\r\ntwo\r\n");
}

// Which file a name reaches: the same identity for every name and handle of one file, none for
// a name that reaches none.
// A disk file as the source whose identity the host cannot tell in full: only its inode (wine
// tells no more of a file that a POSIX shell redirected), nothing at all, or a failure.
enum class SourceTold { kInodeAlone, kNothing, kFailure };

class SourceDescribedAs final : public ForwardingHost {
 public:
  SourceDescribedAs(std::unique_ptr<FileHost> real, SourceTold told)
      : ForwardingHost(std::move(real)), told_(told) {}
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override {
    const HostError error = ForwardingHost::Open(path, how, file);
    if (!error.Failed() && how == HostOpen::kReadSource) {
      file = std::make_unique<Described>(std::move(file), told_);
    }
    return error;
  }

 private:
  class Described final : public ForwardingFile {
   public:
    Described(std::unique_ptr<HostFile> real, SourceTold told)
        : ForwardingFile(std::move(real)), told_(told) {}
    HostError Describe(HostFileInfo& info) override {
      if (told_ == SourceTold::kFailure) return HostError{HostFailure::kIoError, 0};
      const HostError error = Real().Describe(info);
      info.identity = told_ == SourceTold::kInodeAlone
                          ? FileIdentity{.inode = info.identity.inode, .deviceKnown = false}
                          : FileIdentity{};
      return error;
    }

   private:
    SourceTold told_;
  };
  SourceTold told_;
};

// Such a source is never written: a page with its inode is refused as the source itself is,
// whatever the device; where nothing tells which file it is, the source is refused, saying why.
TEST_F(FileServicesTest, ASourceWhoseIdentityCannotBeToldIsNeverWritten) {
  WriteHostFile(dir / "P001.ASC", "source\r\n");
  {
    DosFiles told(
        std::make_unique<SourceDescribedAs>(HostPrimitivesIn(dir.path()), SourceTold::kInodeAlone));
    int source = -1;
    ASSERT_EQ(told.OpenRead("P001.ASC", 0, source), 0);
    EXPECT_EQ(testing::CreateWith(told, "p001.asc", "page\r\n"), 55) << "the inode is its";
    EXPECT_EQ(testing::CreateWith(told, "P002.ASC", "page\r\n"), 0) << "another file";
    EXPECT_EQ(told.Close(source), 0);
  }
  {
    DosFiles untold(
        std::make_unique<SourceDescribedAs>(HostPrimitivesIn(dir.path()), SourceTold::kNothing));
    int source = -1;
    EXPECT_EQ(untold.OpenRead("P001.ASC", 0, source), 75);
    EXPECT_EQ(untold.LastFailure().reason,
              "cannot tell which file it is, so a page could overwrite it");
  }
  {
    DosFiles failing(
        std::make_unique<SourceDescribedAs>(HostPrimitivesIn(dir.path()), SourceTold::kFailure));
    int source = -1;
    const int error = failing.OpenRead("P001.ASC", 0, source);
    EXPECT_NE(error, 0);
    EXPECT_NE(error, 75) << "the host's failure, not a directory's";
  }
  EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), "source\r\n");
}

TEST_F(FileServicesTest, AFileIsKnownByWhatItIsNotByItsName) {
  WriteHostFile(dir / "SRC.TXT", "source");
  WriteHostFile(dir / "OTHER.TXT", "other");
  fs::create_hard_link(dir / "SRC.TXT", dir / "LINK.TXT");
  const FileIdentity source = files->IdentifyFile("SRC.TXT");
  EXPECT_TRUE(SameFile(source, files->IdentifyFile("src.txt")));
  EXPECT_TRUE(SameFile(source, files->IdentifyFile("LINK.TXT")));
  EXPECT_TRUE(SameFile(source, files->IdentifyFile(dir.path() + "/SRC.TXT")));
  EXPECT_FALSE(SameFile(source, files->IdentifyFile("OTHER.TXT")));
  EXPECT_FALSE(SameFile(files->IdentifyFile("NONE.TXT"), files->IdentifyFile("NONE.TXT")));
  int handle = -1;
  ASSERT_EQ(files->OpenRead("link.txt", 0, handle), 0);
  EXPECT_TRUE(SameFile(source, files->IdentifyHandle(handle)));
  EXPECT_EQ(files->Close(handle), 0);
  EXPECT_FALSE(SameFile(source, files->IdentifyHandle(handle))) << "closed: no file";
}

// What was written is there for another reader once committed, page 68 included, and a commit
// with nothing new to put on the disk succeeds.
TEST_F(FileServicesTest, ACommitPutsWhatWasWrittenOnTheDisk) {
  ASSERT_EQ(CreateWith("P001.ASC", "page one\r\n"), 0);
  WriteHostFile(dir / "P068.ASC", "old\r\n");
  int handle = -1;
  ASSERT_EQ(files->OpenAppend("P068.ASC", handle), 0);
  ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>("tail\r\n"), 6), 0);
  EXPECT_EQ(files->CommitAll(), 0) << "with page 68 still open";
  EXPECT_EQ(ReadHostFile(dir / "P068.ASC"), "old\r\ntail\r\n");
  EXPECT_EQ(files->CloseAll(), 0);
  EXPECT_EQ(files->CommitAll(), 0);
  EXPECT_EQ(files->CommitAll(), 0) << "nothing new";
  EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), "page one\r\n");
}

// A pipe as standard input (read by a thread of its own on Windows): nothing there is
// kNotReadyYet, never a blocked read; the wait ends when bytes come, or at once when a wake-up is
// ready; the writer's end is the source's end; and closing it while its writer still holds the
// pipe open does not hang.
TEST_F(FileServicesTest, APipeIsReadWithoutBlockingAndWaitedForWithTheWakeUps) {
  PipedStandardInput input;
  int source = -1;
  ASSERT_EQ(files->OpenStandardInput(source), 0);
  auto take = [&](std::string& into) {
    uint8_t buffer[16];
    std::size_t count = 0;
    const int error = files->Read(source, buffer, sizeof buffer, count);
    into.assign(reinterpret_cast<char*>(buffer), count);
    return error;
  };
  std::string got;
  EXPECT_EQ(take(got), kNotReadyYet);
  EXPECT_FALSE(files->WaitForBytes(source, {}, 20)) << "nothing came: the time ran out";
  {
    const ReadyWakeUp wake;
    const Waitable wakeUps[] = {kNoWaitable, wake.Get()};
    EXPECT_TRUE(files->WaitForBytes(source, wakeUps, -1)) << "a wake-up ends the wait";
  }
  input.Write("line\r\n");
  EXPECT_FALSE(files->WaitForBytes(source, {}, -1)) << "the bytes end the wait";
  EXPECT_EQ(take(got), 0);
  EXPECT_EQ(got, "line\r\n");
  EXPECT_EQ(take(got), kNotReadyYet);

  input.Write("more");
  files->WaitForBytes(source, {}, -1);
  EXPECT_EQ(take(got), 0);
  EXPECT_EQ(got, "more");
  int second = -1;
  ASSERT_EQ(files->OpenStandardInput(second), 0);
  EXPECT_EQ(files->Close(second), 0) << "closed while its writer holds the pipe open";
  EXPECT_EQ(take(got), kNotReadyYet) << "the first is still open";

  input.CloseWriter();
  files->WaitForBytes(source, {}, -1);
  EXPECT_EQ(take(got), 0);
  EXPECT_EQ(got, "") << "the writer went: the end";
  EXPECT_EQ(files->Close(source), 0);
  EXPECT_EQ(take(got), 52) << "closed";
}

}  // namespace
}  // namespace quirefold::testing
