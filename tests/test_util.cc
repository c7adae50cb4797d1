#include "test_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen_kit/platform/run_ending.h"
#include "screen_kit/screen_kit.h"

namespace quirefold::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quirefold-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool HostPathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

int RecordingFiles::OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) {
  names.emplace_back(dosName);
  modes.push_back(shareMode);
  handle = 7;
  return openAnswer;
}

int RecordingFiles::Read(int, uint8_t*, std::size_t, std::size_t& count) {
  count = 0;
  return 6;
}

int RecordingFiles::Close(int handle) {
  closed.push_back(handle);
  return 0;
}

int RecordingFiles::CloseAll() {
  ++closeAlls;
  return 0;
}

bool FaultyFiles::Fails(FileCall call, std::string_view name) {
  if (fired_ || call != fault_.call || !name.ends_with(fault_.nameEnd)) return false;
  if (++seen_ != fault_.nth) return false;
  fired_ = true;
  firedName_ = std::string(name);
  return true;
}

std::string FaultyFiles::NameOf(int handle) const {
  const auto found = names_.find(handle);
  return found == names_.end() ? std::string() : found->second;
}

int FaultyFiles::Opened(int error, const int& handle, std::string_view name) {
  if (error == 0) names_[handle] = std::string(name);
  return error;
}

int FaultyFiles::OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) {
  if (Fails(FileCall::kOpenRead, dosName)) return fault_.error;
  return Opened(real_.OpenRead(dosName, shareMode, handle), handle, dosName);
}

int FaultyFiles::Create(std::string_view dosName, int& handle) {
  if (Fails(FileCall::kCreate, dosName)) return fault_.error;
  return Opened(real_.Create(dosName, handle), handle, dosName);
}

int FaultyFiles::OpenAppend(std::string_view dosName, int& handle) {
  if (Fails(FileCall::kOpenAppend, dosName)) return fault_.error;
  return Opened(real_.OpenAppend(dosName, handle), handle, dosName);
}

int FaultyFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  if (Fails(FileCall::kRead, NameOf(handle))) {
    count = 0;
    return fault_.error;
  }
  return real_.Read(handle, buffer, capacity, count);
}

int FaultyFiles::Write(int handle, const uint8_t* data, std::size_t count) {
  if (Fails(FileCall::kWrite, NameOf(handle))) {
    real_.Write(handle, data, count / 2);
    return fault_.error;
  }
  return real_.Write(handle, data, count);
}

int FaultyFiles::Close(int handle) {
  if (Fails(FileCall::kClose, NameOf(handle))) return fault_.error;
  names_.erase(handle);
  return real_.Close(handle);
}

int FaultyFiles::CloseAll() {
  if (Fails(FileCall::kCloseAll, "")) return fault_.error;
  std::erase_if(names_, [](const auto& entry) { return entry.second != "(scratch)"; });
  return real_.CloseAll();
}

int FaultyFiles::CommitAll() {
  if (Fails(FileCall::kCommit, "")) return fault_.error;
  return real_.CommitAll();
}

int FaultyFiles::CreateScratch(int& handle) {
  if (Fails(FileCall::kCreateScratch, "(scratch)")) return fault_.error;
  return Opened(real_.CreateScratch(handle), handle, "(scratch)");
}

int FaultyFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                        std::size_t& count) {
  if (Fails(FileCall::kReadScratch, NameOf(handle))) {
    count = 0;
    return fault_.error;
  }
  return real_.ReadAt(handle, offset, buffer, capacity, count);
}

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count - 1;  // the directory being listed
}

int SignallingFiles::KeepAppended(int h, bool keep) {
  const int error = real_.KeepAppended(h, keep);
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

ProgramExit ExpectProgramExit(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  ADD_FAILURE() << "the program did not end";
  return ProgramExit{-1, ""};
}

MachineTest::MachineTest() : machine(dir.path()) {
  SetMachine(&machine);
  ResetScreenKit();
}

MachineTest::~MachineTest() {
  SetMachine(nullptr);
}

}  // namespace quirefold::testing
