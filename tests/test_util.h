// Shared test helpers: a headless machine set as the program's machine, temporary directories,
// host file access, and running code that ends the program.
#ifndef QUIREFOLD_TESTS_TEST_UTIL_H_
#define QUIREFOLD_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos_files/host_files.h"
#include "screen_kit/platform/headless_platform.h"
#include "screen_kit/platform/platform.h"
#include "screen_kit/platform/run_ending.h"

namespace quirefold::testing {

// A fresh directory under the system's temporary directory; removed by TempDir's destructor.
class TempDir {
 public:
  TempDir();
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
  int KeepAppended(int, bool) override { return error_number::kBadHandle; }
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
};

// File services that forward every call to the host's files and fail one: the `nth` call (from
// 1) of `call` on a file whose DOS name ends in `nameEnd` (any file when empty; scratch files
// are named "(scratch)"). The failing call answers `error` and is not forwarded, as if it had
// not happened, except a write, which first forwards half its bytes: a write cut short.
class FaultyFiles : public FileServices {
 public:
  struct Fault {
    FileCall call = FileCall::kWrite;
    int nth = 1;
    std::string nameEnd;
    int error = 57;
  };
  FaultyFiles(FileServices& real, Fault fault) : real_(real), fault_(std::move(fault)) {}

  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;
  int CreateScratch(int& handle) override;
  int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
             std::size_t& count) override;
  int PutBackAppends() override { return real_.PutBackAppends(); }
  int KeepAppended(int handle, bool keep) override { return real_.KeepAppended(handle, keep); }
  FileIdentity IdentifyFile(std::string_view dosName) override {
    return real_.IdentifyFile(dosName);
  }
  FileIdentity IdentifyHandle(int handle) override { return real_.IdentifyHandle(handle); }
  int OpenStandardInput(int& handle) override {
    return Opened(real_.OpenStandardInput(handle), handle, "-");
  }
  int ReadinessDescriptor(int handle) override { return real_.ReadinessDescriptor(handle); }
  // The injected failure names its file, with no host reason; any other is the real one's.
  FileFailure LastFailure() const override {
    return fired_ ? FileFailure{firedName_, 0, {}} : real_.LastFailure();
  }

  bool fired() const { return fired_; }

 private:
  // Counts the call; true when it is the one to fail.
  bool Fails(FileCall call, std::string_view name);
  std::string NameOf(int handle) const;
  // Notes the name of a handle just opened (read after the open has set it).
  int Opened(int error, const int& handle, std::string_view name);

  FileServices& real_;
  Fault fault_;
  int seen_ = 0;
  bool fired_ = false;
  std::string firedName_;
  std::map<int, std::string> names_;
};

// The host's files, but the `nth` call that puts bytes into the file `name` (a write, or a copy
// from the scratch file) raises `signal` once it is done:
// a signal that lands at a known moment of a run. With `atKeep`, the call that has the file
// `name` kept (KeepAppended) raises it instead, once done.
class SignallingFiles final : public FileServices {
 public:
  SignallingFiles(const std::string& directory, std::string name, int nth, int signal)
      : real_(directory), name_(std::move(name)), nth_(nth), signal_(signal) {}

  int OpenRead(std::string_view n, uint8_t mode, int& h) override {
    return real_.OpenRead(n, mode, h);
  }
  bool CanOpenRead(std::string_view n, uint8_t mode) override { return real_.CanOpenRead(n, mode); }
  int OpenStandardInput(int& h) override { return real_.OpenStandardInput(h); }
  int Create(std::string_view n, int& h) override { return Opened(real_.Create(n, h), h, n); }
  int OpenAppend(std::string_view n, int& h) override {
    return Opened(real_.OpenAppend(n, h), h, n);
  }
  int Read(int h, uint8_t* b, std::size_t c, std::size_t& got) override {
    return real_.Read(h, b, c, got);
  }
  int ReadinessDescriptor(int h) override { return real_.ReadinessDescriptor(h); }
  int Write(int h, const uint8_t* d, std::size_t c) override {
    return Put(h, real_.Write(h, d, c));
  }
  int Close(int h) override { return real_.Close(h); }
  int CloseAll() override { return real_.CloseAll(); }
  int CommitAll() override { return real_.CommitAll(); }
  FileFailure LastFailure() const override { return real_.LastFailure(); }
  int PutBackAppends() override { return real_.PutBackAppends(); }
  int KeepAppended(int h, bool keep) override;
  FileIdentity IdentifyFile(std::string_view n) override { return real_.IdentifyFile(n); }
  FileIdentity IdentifyHandle(int h) override { return real_.IdentifyHandle(h); }
  int CreateScratch(int& h) override { return real_.CreateScratch(h); }
  int ReadAt(int h, uint64_t o, uint8_t* b, std::size_t c, std::size_t& got) override {
    return real_.ReadAt(h, o, b, c, got);
  }
  int AppendScratch(int h, int s, uint64_t o, uint64_t c) override {
    return Put(h, real_.AppendScratch(h, s, o, c));
  }

  bool raised() const { return seen_ >= nth_; }
  bool atKeep = false;

 private:
  int Opened(int error, const int& handle, std::string_view name);  // read once opened
  int Put(int handle, int error);

  HostFiles real_;
  std::string name_;
  int nth_;
  int signal_;
  int seen_ = 0;
  std::map<int, std::string> names_;
};

// Descriptors this process holds open now.
int OpenDescriptors();

// From its making to its end, a write that would take any file past `bytes` fails (EFBIG, with
// SIGXFSZ ignored meanwhile): a full disk for a test, without a device to stand in for it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  struct sigaction signalBefore_ {};
};

// Runs `body`, which is expected to end the program; returns how it ended. Fails the test when
// it returns normally.
ProgramExit ExpectProgramExit(const std::function<void()>& body);

// A test with its own temporary directory and a headless machine on it, set as the program's
// machine, with every module's state as at program start.
class MachineTest : public ::testing::Test {
 protected:
  MachineTest();
  ~MachineTest() override;

  TempDir dir;
  HeadlessMachine machine;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_TEST_UTIL_H_
