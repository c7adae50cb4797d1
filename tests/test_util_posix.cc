// The test utilities' host parts on a POSIX host: its file services, its descriptors, and the
// helpers of posix_test_util.h.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dos_files/host_files.h"
#include "posix_test_util.h"
#include "test_util.h"

namespace quirefold::testing {

std::unique_ptr<FileServices> HostFilesIn(const std::string& directory) {
  return std::make_unique<HostFiles>(directory);
}

std::string AnotherFileSystem() {
  struct stat shm {
  }, temp{};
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
  return count - 1;  // the directory being listed
}

int SignallingFiles::KeepAppended(int h, bool keep) {
  const int error = real().KeepAppended(h, keep);
  const auto named = names_.find(h);
  if (atKeep && keep && named != names_.end() && named->second == name_) {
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
  if (!atKeep && named != names_.end() && named->second == name_ && ++seen_ == nth_) {
    raise(signal_);
  }
  return error;
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &signalBefore_);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &before_);
  sigaction(SIGXFSZ, &signalBefore_, nullptr);
}

}  // namespace quirefold::testing
