#include "test_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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
