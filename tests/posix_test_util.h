// Test helpers that only a POSIX host has: file services that raise a signal at a known moment,
// and a limit on the size of the files a process writes.
#ifndef QUIREFOLD_TESTS_POSIX_TEST_UTIL_H_
#define QUIREFOLD_TESTS_POSIX_TEST_UTIL_H_

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "dos_files/host_files.h"
#include "test_util.h"

namespace quirefold::testing {

// The host's files of a directory, made before the services that forward to them.
struct HostFilesOf {
  explicit HostFilesOf(const std::string& directory) : host(directory) {}
  HostFiles host;
};

// The host's files, but the `nth` call that puts bytes into the file `name` (a write, or a copy
// from the scratch file) raises `signal` once it is done: a signal that lands at a known moment
// of a run. With `atKeep`, the call that keeps the file `name` (CommitAppend: its append
// commits) raises it instead, once done; with `atLastReset`, the disk reset after that, as it
// begins.
class SignallingFiles final : private HostFilesOf, public ForwardingFiles {
 public:
  SignallingFiles(const std::string& directory, std::string name, int nth, int signal)
      : HostFilesOf(directory),
        ForwardingFiles(host),
        name_(std::move(name)),
        nth_(nth),
        signal_(signal) {}

  bool CanOpenRead(std::string_view n, uint8_t mode) override {
    return real().CanOpenRead(n, mode);
  }
  int Create(std::string_view n, int& h) override { return Opened(real().Create(n, h), h, n); }
  int OpenAppend(std::string_view n, int& h) override {
    return Opened(real().OpenAppend(n, h), h, n);
  }
  int Write(int h, const uint8_t* d, std::size_t c) override {
    return Put(h, real().Write(h, d, c));
  }
  int AppendScratch(int h, int s, uint64_t o, uint64_t c) override {
    return Put(h, real().AppendScratch(h, s, o, c));
  }
  int CommitAppend(int h) override;
  int CommitAll() override;

  bool raised() const { return seen_ >= nth_; }
  bool atKeep = false;
  bool atLastReset = false;

 private:
  int Opened(int error, const int& handle, std::string_view name);  // read once opened
  int Put(int handle, int error);

  std::string name_;
  int nth_;
  int signal_;
  int seen_ = 0;
  bool kept_ = false;  // the file `name` was kept
  std::map<int, std::string> names_;
};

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

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_POSIX_TEST_UTIL_H_
