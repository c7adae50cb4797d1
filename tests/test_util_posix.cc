// The test utilities' host parts on a POSIX host: its file services, its descriptors, and the
// helpers of posix_test_util.h.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dos_files/host_files.h"
#include "dos_files/posix_file.h"
#include "posix_test_util.h"
#include "test_util.h"

namespace quirefold::testing {

std::unique_ptr<FileServices> HostFilesIn(const std::string& directory) {
  return std::make_unique<HostFiles>(directory);
}

std::unique_ptr<FileHost> HostPrimitivesIn(const std::string& directory) {
  return MakePosixFileHost(directory);
}

std::string AnotherFileSystem() {
  struct stat shm {
  }, temp{};
  // The order matters: the device numbers are compared only once both stat calls have filled them
  // in. Equal numbers mean one file system, which is no use to a test that needs two.
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) ||
      stat(std::filesystem::temp_directory_path().c_str(), &temp) != 0 ||
      shm.st_dev == temp.st_dev || access("/dev/shm", W_OK) != 0) {
    return {};
  }
  return "/dev/shm";
}

int OpenHandles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  // Listing the directory opens a descriptor that shows up in the list: with 0, 1 and 2 open the
  // loop counts 4 and the answer is 3.
  return count - 1;  // the directory being listed
}

struct PipedStandardInput::Host {
  int saved = -1;   // the standard input before
  int writer = -1;  // the pipe's writing end
};

PipedStandardInput::PipedStandardInput() : host_(std::make_unique<Host>()) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  host_->saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  // Standard input is now the pipe's reading end, so the first descriptor for it would only be an
  // extra one left open.
  close(ends[0]);
  host_->writer = ends[1];
}

PipedStandardInput::~PipedStandardInput() {
  // The writer may already be closed by the test; CloseWriter does nothing the second time.
  CloseWriter();
  dup2(host_->saved, STDIN_FILENO);
  close(host_->saved);
}

void PipedStandardInput::Write(const std::string& bytes) {
  // A pipe holds a limited amount, so a large write blocks until something reads from standard
  // input.
  EXPECT_EQ(write(host_->writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PipedStandardInput::CloseWriter() {
  if (host_->writer >= 0) close(host_->writer);
  // Marks the end as closed, so that a number the host has since given to another file is not
  // closed by mistake.
  host_->writer = -1;
}

// The copy is made before the body closes the original, and keeps the input open for the
// destructor to put back.
ClosedStandardInput::ClosedStandardInput() : saved_(dup(STDIN_FILENO)) {
  close(STDIN_FILENO);
}

ClosedStandardInput::~ClosedStandardInput() {
  // dup2 also closes whatever was opened as descriptor 0 in the meantime.
  dup2(static_cast<int>(saved_), STDIN_FILENO);
  close(static_cast<int>(saved_));
}

// A pipe with a byte in it: its reading end is readable.
ReadyWakeUp::ReadyWakeUp() {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  EXPECT_EQ(write(ends[1], "!", 1), 1);
  waitable_ = ends[0];
  other_ = ends[1];
}

ReadyWakeUp::~ReadyWakeUp() {
  close(static_cast<int>(waitable_));
  close(static_cast<int>(other_));
}

int SignallingFiles::CommitAll() {
  // Raises before the commit is forwarded, and only after a successful CommitAppend of the named
  // file. Setting seen_ to nth_ keeps later commits from raising again.
  if (atLastReset && kept_ && seen_ < nth_) {
    seen_ = nth_;
    raise(signal_);
  }
  return real().CommitAll();
}

int SignallingFiles::CommitAppend(int h) {
  // The real commit comes first, so the signal arrives with the file's append already committed.
  const int error = real().CommitAppend(h);
  const auto named = names_.find(h);
  if (error == 0 && named != names_.end() && named->second == name_) kept_ = true;
  if (atKeep && error == 0 && named != names_.end() && named->second == name_) {
    seen_ = nth_;
    raise(signal_);
  }
  return error;
}

int SignallingFiles::Opened(int error, const int& handle, std::string_view name) {
  if (error == 0) names_[handle] = name;
  return error;
}

int SignallingFiles::Put(int handle, int error) {
  const auto named = names_.find(handle);
  // Takes the result of a call already made and counts it if the handle has the watched name: with
  // nth_ 3, the third such call raises, and a handler that returns lets the result through.
  if (!atKeep && !atLastReset && named != names_.end() && named->second == name_ &&
      ++seen_ == nth_) {
    raise(signal_);
  }
  return error;
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process; ignored, it lets a write past the limit fail with an
  // error instead.
  sigaction(SIGXFSZ, &ignore, &signalBefore_);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  // Only the soft limit changes; a lowered hard limit could not be raised again without privilege.
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  // The limit goes back before the signal's handling, so no write meets the low limit with the old
  // handling in force.
  setrlimit(RLIMIT_FSIZE, &before_);
  sigaction(SIGXFSZ, &signalBefore_, nullptr);
}

}  // namespace quirefold::testing
