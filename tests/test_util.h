// Shared test helpers, on any host: a scripted machine set as the program's machine, temporary
// directories, host file access, the host's file services and services built over them, and
// running code that ends the program. What only a POSIX host has is in posix_test_util.h.
#ifndef QUIREFOLD_TESTS_TEST_UTIL_H_
#define QUIREFOLD_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos_files/file_host.h"
#include "dos_files/file_services.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"
#include "scripted_machine.h"

namespace quirefold::testing {

// A fresh directory under the system's temporary directory (or under `base`); removed by
// TempDir's destructor.
class TempDir {
 public:
  explicit TempDir(const std::string& base = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteHostFile(const std::string& path, const std::string& bytes);
// The file's bytes; std::nullopt when it does not exist.
std::optional<std::string> ReadHostFile(const std::string& path);
bool HostPathExists(const std::string& path);

// File services that open nothing for writing and record what the program asks of them:
// the names and modes of opens for reading (answered with `openAnswer`, handle 7), the
// handles closed and the number of CloseAll calls.
class RecordingFiles : public FileServices {
 public:
  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  int Create(std::string_view, int&) override { return 5; }
  int OpenAppend(std::string_view, int&) override { return 5; }
  int PutBackAppend(int) override { return error_number::kBadHandle; }
  int KeepAppended(int, bool) override { return error_number::kBadHandle; }
  int CommitAppend(int) override { return error_number::kBadHandle; }
  int RecoverAppend(std::string_view, bool& putBack) override {
    putBack = false;
    return 0;
  }
  int Read(int, uint8_t*, std::size_t, std::size_t& count) override;
  int Write(int, const uint8_t*, std::size_t) override { return 6; }
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override { return 0; }

  int openAnswer = 0;
  std::vector<std::string> names;
  std::vector<uint8_t> modes;
  std::vector<int> closed;
  int closeAlls = 0;
};

// The file calls a test can make fail.
enum class FileCall {
  kOpenRead,
  kCreate,
  kOpenAppend,
  kRead,
  kWrite,
  kClose,
  kCloseAll,
  kCommit,
  kCreateScratch,
  kReadScratch,
  kCommitAppend,
};

// File services that hand the calls on to `real` (not owned; it must outlive them): the base of
// a test's services that change a few calls of the host's and leave the rest as they are. The
// calls the interface makes of others stay the interface's own, made of this object's calls, so
// that a change to those reaches them too: CanOpenRead opens and closes through OpenRead and
// Close, and AppendScratch reads back and writes through ReadAt and Write.
class ForwardingFiles : public FileServices {
 public:
  explicit ForwardingFiles(FileServices& real) : real_(real) {}

  int OpenRead(std::string_view n, uint8_t mode, int& h) override {
    return real_.OpenRead(n, mode, h);
  }
  int OpenStandardInput(int& h) override { return real_.OpenStandardInput(h); }
  int Create(std::string_view n, int& h) override { return real_.Create(n, h); }
  int OpenAppend(std::string_view n, int& h) override { return real_.OpenAppend(n, h); }
  int Read(int h, uint8_t* b, std::size_t c, std::size_t& got) override {
    return real_.Read(h, b, c, got);
  }
  bool WaitForBytes(int h, std::span<const Waitable> wakeUps, int ms) override {
    return real_.WaitForBytes(h, wakeUps, ms);
  }
  int Write(int h, const uint8_t* d, std::size_t c) override { return real_.Write(h, d, c); }
  int Close(int h) override { return real_.Close(h); }
  int CloseAll() override { return real_.CloseAll(); }
  int CommitAll() override { return real_.CommitAll(); }
  FileFailure LastFailure() const override { return real_.LastFailure(); }
  int PutBackAppend(int h) override { return real_.PutBackAppend(h); }
  int KeepAppended(int h, bool keep) override { return real_.KeepAppended(h, keep); }
  int CommitAppend(int h) override { return real_.CommitAppend(h); }
  int RecoverAppend(std::string_view n, bool& putBack) override {
    return real_.RecoverAppend(n, putBack);
  }
  FileIdentity IdentifyFile(std::string_view n) override { return real_.IdentifyFile(n); }
  FileIdentity IdentifyHandle(int h) override { return real_.IdentifyHandle(h); }
  uint64_t FileSize(int h) override { return real_.FileSize(h); }
  void ExpectNames(const std::vector<std::string>& n) override { real_.ExpectNames(n); }
  int CreateScratch(int& h) override { return real_.CreateScratch(h); }
  int ReadAt(int h, uint64_t o, uint8_t* b, std::size_t c, std::size_t& got) override {
    return real_.ReadAt(h, o, b, c, got);
  }

 protected:
  FileServices& real() { return real_; }

 private:
  FileServices& real_;
};

// File services that forward every call to the host's files and fail one: the `nth` call (from
// 1) of `call` on a file whose DOS name ends in `nameEnd` (any file when empty; scratch files
// are named "(scratch)"). The failing call answers `error` and is not forwarded, as if it had
// not happened, except a write, which first forwards half its bytes: a write cut short.
class FaultyFiles : public ForwardingFiles {
 public:
  struct Fault {
    FileCall call = FileCall::kWrite;
    int nth = 1;
    std::string nameEnd;
    int error = 57;
  };
  FaultyFiles(FileServices& real, Fault fault) : ForwardingFiles(real), fault_(std::move(fault)) {}

  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;
  int CommitAppend(int handle) override;
  int CreateScratch(int& handle) override;
  int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
             std::size_t& count) override;
  int OpenStandardInput(int& handle) override {
    return Opened(real().OpenStandardInput(handle), handle, "-");
  }
  // The injected failure names its file, with no host reason; any other is the real one's.
  FileFailure LastFailure() const override {
    if (!fired_) return ForwardingFiles::LastFailure();
    FileFailure failure;
    failure.name = firedName_;
    return failure;
  }

  bool fired() const { return fired_; }

 private:
  // Counts the call; true when it is the one to fail.
  bool Fails(FileCall call, std::string_view name);
  std::string NameOf(int handle) const;
  // Notes the name of a handle just opened (read after the open has set it).
  int Opened(int error, const int& handle, std::string_view name);

  Fault fault_;
  int seen_ = 0;
  bool fired_ = false;
  std::string firedName_;
  std::map<int, std::string> names_;
};

// The host's own file services (HostFiles on a POSIX host, Win32Files on Windows), relative names
// taken from `directory`: what a test runs the program's files on.
std::unique_ptr<FileServices> HostFilesIn(const std::string& directory);
// The host's primitives under those services (file_host.h), relative names taken from
// `directory`: for services built over a test's own change of them.
std::unique_ptr<FileHost> HostPrimitivesIn(const std::string& directory);

// A directory on a file system other than the temporary directory's, where the host has one
// to write in (/dev/shm on Linux); empty where it has none.
std::string AnotherFileSystem();

// Handles of the host this process holds open now (descriptors on a POSIX host, kernel handles
// on Windows): the same count before and after a run means the run left none open.
int OpenHandles();

// The process's standard input pointed at a new pipe while this lives, put back after: what the
// test writes to the pipe is what the file services' OpenStandardInput reads.
class PipedStandardInput {
 public:
  PipedStandardInput();
  ~PipedStandardInput();
  PipedStandardInput(const PipedStandardInput&) = delete;
  PipedStandardInput& operator=(const PipedStandardInput&) = delete;
  void Write(const std::string& bytes);
  // The writer goes: once what was written is read, the reader meets the end.
  void CloseWriter();

 private:
  struct Host;
  std::unique_ptr<Host> host_;
};

// The process's standard input closed while this lives (on Windows: no standard input handle),
// put back after.
class ClosedStandardInput {
 public:
  ClosedStandardInput();
  ~ClosedStandardInput();
  ClosedStandardInput(const ClosedStandardInput&) = delete;
  ClosedStandardInput& operator=(const ClosedStandardInput&) = delete;

 private:
  std::intptr_t saved_ = -1;  // the host's descriptor or handle of it before
};

// A wake-up for WaitForBytes that is ready from its making to its end.
class ReadyWakeUp {
 public:
  ReadyWakeUp();
  ~ReadyWakeUp();
  ReadyWakeUp(const ReadyWakeUp&) = delete;
  ReadyWakeUp& operator=(const ReadyWakeUp&) = delete;
  Waitable Get() const { return waitable_; }

 private:
  Waitable waitable_ = kNoWaitable;
  Waitable other_ = kNoWaitable;  // the host's second half, where it has one
};

// Runs `body`, which is expected to end the program; returns how it ended. Fails the test when
// it returns normally.
ProgramExit ExpectProgramExit(const std::function<void()>& body);

// A test with its own temporary directory and a scripted machine on the host's files there,
// set as the program's machine, with every module's state as at program start.
class MachineTest : public ::testing::Test {
 protected:
  MachineTest();
  ~MachineTest() override;

  TempDir dir;
  std::unique_ptr<FileServices> hostFiles;
  ScriptedMachine machine;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_TEST_UTIL_H_
