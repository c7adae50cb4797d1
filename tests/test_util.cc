/*
 * Gives tests the host side and the failing side of file access. TempDir, WriteHostFile,
 * ReadHostFile and HostPathExists work directly on the host, while RecordingFiles and FaultyFiles
 * stand in as file services. FaultyFiles remembers the name behind each opened handle, so that one
 * check by call and name can decide whether a later call on that handle fails or goes on to the
 * real services. MachineTest sets a scripted machine over such services for the length of one
 * test.
 */
#include "test_util.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "screen_kit/platform/run_ending.h"
#include "screen_kit/screen_kit.h"

namespace quirefold::testing {

namespace fs = std::filesystem;

// Throws when no directory can be made, so a constructed TempDir has a path its destructor may
// remove.
TempDir::TempDir(const std::string& where) {
  // A name no other test (of this process or another) has: made, not merely looked for.
  static std::mt19937_64 names(
      std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const fs::path base = where.empty() ? fs::temp_directory_path() : fs::path(where);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    // The mask keeps 48 bits, which is at most 12 hex digits: 15 characters of prefix, 12 digits
    // and the NUL take 28 of the 40 bytes.
    std::snprintf(name, sizeof name, "quirefold-test-%012llx",
                  static_cast<unsigned long long>(names() & 0xFFFFFFFFFFFFull));
    std::error_code error;
    // For a directory already there create_directory answers false with no error, and the loop
    // tries another name. Only a real error ends it early.
    if (fs::create_directory(base / name, error)) {
      path_ = (base / name).string();
      return;
    }
    if (error) throw std::runtime_error("cannot make a directory in " + base.string());
  }
  throw std::runtime_error("no fresh directory name in " + base.string());
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, since it leaves the stream in a failed state and the write
  // does nothing.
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
  // symlink_status does not follow a link, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

int RecordingFiles::OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) {
  names.emplace_back(dosName);
  modes.push_back(shareMode);
  // The handle is set even when openAnswer is an error.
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
  // Calls that don't match are not counted. With nth 2 and nameEnd ".TXT", a write to A.TXT makes
  // seen_ 1, one to B.DAT leaves it, and the next to A.TXT fails. After that fired_ lets
  // everything through.
  if (fired_ || call != fault_.call || !name.ends_with(fault_.nameEnd)) return false;
  if (++seen_ != fault_.nth) return false;
  fired_ = true;
  firedName_ = std::string(name);
  return true;
}

std::string FaultyFiles::NameOf(int handle) const {
  const auto found = names_.find(handle);
  // An unknown handle gives an empty name, which only a fault with an empty nameEnd matches.
  return found == names_.end() ? std::string() : found->second;
}

int FaultyFiles::Opened(int error, const int& handle, std::string_view name) {
  // The handle comes by reference because the open that sets it is itself an argument of this
  // call; a copy could be taken before the open ran.
  if (error == 0) names_[handle] = std::string(name);
  return error;
}

int FaultyFiles::OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) {
  if (Fails(FileCall::kOpenRead, dosName)) return fault_.error;
  return Opened(real().OpenRead(dosName, shareMode, handle), handle, dosName);
}

int FaultyFiles::Create(std::string_view dosName, int& handle) {
  if (Fails(FileCall::kCreate, dosName)) return fault_.error;
  return Opened(real().Create(dosName, handle), handle, dosName);
}

int FaultyFiles::OpenAppend(std::string_view dosName, int& handle) {
  if (Fails(FileCall::kOpenAppend, dosName)) return fault_.error;
  return Opened(real().OpenAppend(dosName, handle), handle, dosName);
}

int FaultyFiles::Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  if (Fails(FileCall::kRead, NameOf(handle))) {
    count = 0;
    return fault_.error;
  }
  return real().Read(handle, buffer, capacity, count);
}

int FaultyFiles::Write(int handle, const uint8_t* data, std::size_t count) {
  if (Fails(FileCall::kWrite, NameOf(handle))) {
    // Half is rounded down: of 5 bytes, 2 reach the real file. The result of this short write is
    // dropped in favour of the fault's error.
    real().Write(handle, data, count / 2);
    return fault_.error;
  }
  return real().Write(handle, data, count);
}

int FaultyFiles::Close(int handle) {
  // A failed close leaves both the real handle and its name in place, so a second Close still goes
  // through.
  if (Fails(FileCall::kClose, NameOf(handle))) return fault_.error;
  names_.erase(handle);
  return real().Close(handle);
}

int FaultyFiles::CommitAppend(int handle) {
  if (Fails(FileCall::kCommitAppend, NameOf(handle))) return fault_.error;
  return real().CommitAppend(handle);
}

int FaultyFiles::CloseAll() {
  // No single file is meant, so the empty name lets only a fault with an empty nameEnd fire;
  // CommitAll does the same.
  if (Fails(FileCall::kCloseAll, "")) return fault_.error;
  // Scratch handles keep their names, so later reads and writes on them can still match a fault.
  std::erase_if(names_, [](const auto& entry) { return entry.second != "(scratch)"; });
  return real().CloseAll();
}

int FaultyFiles::CommitAll() {
  if (Fails(FileCall::kCommit, "")) return fault_.error;
  return real().CommitAll();
}

int FaultyFiles::CreateScratch(int& handle) {
  if (Fails(FileCall::kCreateScratch, "(scratch)")) return fault_.error;
  return Opened(real().CreateScratch(handle), handle, "(scratch)");
}

int FaultyFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                        std::size_t& count) {
  if (Fails(FileCall::kReadScratch, NameOf(handle))) {
    count = 0;
    return fault_.error;
  }
  return real().ReadAt(handle, offset, buffer, capacity, count);
}

ProgramExit ExpectProgramExit(const std::function<void()>& body) {
  // Only ProgramExit is caught; any other exception passes on to the caller.
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  ADD_FAILURE() << "the program did not end";
  return ProgramExit{-1, ""};
}

// The members are built in declaration order: the directory first, then the services rooted in it,
// then the machine that refers to those services.
MachineTest::MachineTest() : hostFiles(HostFilesIn(dir.path())), machine(*hostFiles) {
  SetMachine(&machine);
  ResetScreenKit();
}

MachineTest::~MachineTest() {
  // Runs before the members are destroyed, so the program's machine never points at a dead one.
  SetMachine(nullptr);
}

}  // namespace quirefold::testing
