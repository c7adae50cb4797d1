// What the Windows file services do that a POSIX host's do not: each drive's own current
// directory, names in code page 437 as wide names, devices refused as pages, and a pipe as the
// source read by a thread of its own, so that a wait for it stays responsive.
#include "dos_files/win32_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "dos_files/file_services_calls.h"
#include "test_util.h"

namespace quirefold::testing {
namespace {

namespace fs = std::filesystem;

bool WideFileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The process's current directory, put back when the test ends.
class CurrentDirectoryKept {
 public:
  CurrentDirectoryKept() : before_(fs::current_path()) {}
  ~CurrentDirectoryKept() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(Win32FilesTest, RelativeNamesFollowTheProcessesDriveAndDirectoryOfEachDrive) {
  TempDir dir;
  const CurrentDirectoryKept kept;
  fs::current_path(dir.path());
  Win32Files files;
  ASSERT_EQ(CreateWith(files, "HERE.ASC", "here"), 0);
  EXPECT_EQ(ReadHostFile(dir / "HERE.ASC"), "here");
  const std::string drive = dir.path().substr(0, 2);  // "C:"
  EXPECT_EQ(ReadWhole(files, drive + "here.asc"), "here") << "the drive's current directory";
  EXPECT_EQ(ReadWhole(files, dir.path() + "\\HERE.ASC"), "here");
  EXPECT_EQ(ReadWhole(files, dir.path().substr(2) + "\\HERE.ASC"), "here") << "the drive's root";

  // Another drive's relative names start in its own current directory, as the process keeps it
  // (the hidden variable "=X:").
  for (char letter = 'Z'; letter > 'C'; --letter) {
    const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED || letter == drive[0]) continue;
    const std::wstring variable{L'=', static_cast<wchar_t>(letter), L':'};
    wchar_t before[MAX_PATH] = L"";
    const bool had = GetEnvironmentVariableW(variable.c_str(), before, MAX_PATH) > 0;
    // That drive's directory is this test's, reached through the other drive where it can be.
    TempDir there(std::string{letter, ':', '\\'} + "tmp");
    SetEnvironmentVariableW(variable.c_str(), fs::path(there.path()).wstring().c_str());
    ASSERT_EQ(CreateWith(files, std::string{letter, ':'} + "OTHER.ASC", "other"), 0);
    EXPECT_EQ(ReadHostFile(there / "OTHER.ASC"), "other");
    SetEnvironmentVariableW(variable.c_str(), had ? before : nullptr);
    return;
  }
  GTEST_SKIP() << "no second fixed drive with a \\tmp to write in";
}

// Each byte of a name is its code-page-437 character: 0x82 is é, 0x9C is £.
TEST(Win32FilesTest, NamesAreCodePage437) {
  TempDir dir;
  Win32Files files(dir.path());
  ASSERT_EQ(CreateWith(files, "CAF\x82\x9C.ASC", "caf"), 0);
  EXPECT_TRUE(WideFileExists(fs::path(dir.path()).wstring() + L"\\CAF\u00E9\u00A3.ASC"));
  EXPECT_EQ(ReadWhole(files, "caf\x82\x9C.asc"), "caf") << "looked up without regard to case";
  EXPECT_EQ(CreateWith(files, "A*B.ASC", "x"), 64);
}

// Past the plain form's 260 characters, a name still reaches its file (wine takes long paths in
// the plain form as well; Windows needs the long form).
TEST(Win32FilesTest, ALongPathIsReached) {
  TempDir dir;
  Win32Files files(dir.path());
  const std::wstring prefix = L"\\\\?\\";  // the long form
  std::wstring host = prefix + fs::path(dir.path()).wstring();
  std::string dosName;
  while (host.size() < 400) {
    host += L"\\DIRECTORY-OF-A-LONG-PATH";
    ASSERT_TRUE(CreateDirectoryW(host.c_str(), nullptr));
    dosName += "directory-of-a-long-path\\";
  }
  ASSERT_EQ(CreateWith(files, dosName + "long.asc", "long"), 0);
  EXPECT_TRUE(WideFileExists(host + L"\\LONG.ASC"));
  EXPECT_EQ(ReadWhole(files, dosName + "LONG.ASC"), "long");
  int handle = -1;
  ASSERT_EQ(files.OpenAppend(dosName + "LONG.ASC", handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(files.CommitAll(), 0);
  // Removed through the same prefix, which the C library's remove_all does not take.
  DeleteFileW((host + L"\\LONG.ASC").c_str());
  while (host.size() > prefix.size() + dir.path().size()) {
    RemoveDirectoryW(host.c_str());
    host.resize(host.rfind(L'\\'));
  }
}

TEST(Win32FilesTest, ADeviceIsNoPage) {
  TempDir dir;
  Win32Files files(dir.path());
  int handle = -1;
  for (const char* device : {"NUL", "nul"}) {
    EXPECT_EQ(files.Create(device, handle), 75) << device;
    EXPECT_EQ(files.LastFailure().reason, "not a regular file");
    EXPECT_EQ(files.OpenAppend(device, handle), 75) << device;
  }
}

// A pipe as standard input: nothing there is kNotReadyYet, never a blocked read; the wait ends
// when bytes come, or at once when a wake-up is ready; the writer's end is the source's end;
// and closing it while its writer still holds the pipe open does not hang.
class PipeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePipe(&reader_, &writer_, nullptr, 0));
    const HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, reader_);
    const int error = files_.OpenStandardInput(source_);
    SetStdHandle(STD_INPUT_HANDLE, before);
    ASSERT_EQ(error, 0);
  }
  void TearDown() override {
    CloseHandle(reader_);
    if (writer_ != nullptr) CloseHandle(writer_);
  }
  void Put(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(writer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  int Take(std::string& into) {
    uint8_t buffer[16];
    std::size_t count = 0;
    const int error = files_.Read(source_, buffer, sizeof buffer, count);
    into.assign(reinterpret_cast<char*>(buffer), count);
    return error;
  }

  TempDir dir_;
  Win32Files files_{dir_.path()};
  HANDLE reader_ = nullptr;
  HANDLE writer_ = nullptr;
  int source_ = -1;
};

TEST_F(PipeSourceTest, IsReadWithoutBlockingAndWaitedForWithTheWakeUps) {
  std::string got;
  EXPECT_EQ(Take(got), kNotReadyYet);
  EXPECT_FALSE(files_.WaitForBytes(source_, {}, 20)) << "nothing came: the time ran out";

  const HANDLE wake = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  const Waitable wakeUps[] = {kNoWaitable, reinterpret_cast<Waitable>(wake)};
  EXPECT_TRUE(files_.WaitForBytes(source_, wakeUps, -1)) << "a wake-up ends the wait";
  CloseHandle(wake);

  Put("line\r\n");
  EXPECT_FALSE(files_.WaitForBytes(source_, {}, -1)) << "the bytes end the wait";
  EXPECT_EQ(Take(got), 0);
  EXPECT_EQ(got, "line\r\n");
  EXPECT_EQ(Take(got), kNotReadyYet);

  CloseHandle(writer_);
  writer_ = nullptr;
  files_.WaitForBytes(source_, {}, -1);
  EXPECT_EQ(Take(got), 0);
  EXPECT_EQ(got, "") << "the writer went: the end";
  EXPECT_EQ(files_.Close(source_), 0);
}

TEST_F(PipeSourceTest, ClosesWhileItsWriterStillHoldsThePipe) {
  Put("some");
  std::string got;
  files_.WaitForBytes(source_, {}, -1);
  EXPECT_EQ(Take(got), 0);
  EXPECT_EQ(files_.Close(source_), 0);
  EXPECT_EQ(Take(got), 52) << "closed";
}

}  // namespace
}  // namespace quirefold::testing
