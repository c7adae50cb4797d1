// What the Windows file services do that a POSIX host's do not: each drive's own current
// directory, names in code page 437 as wide names, long paths, devices refused as pages.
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

// A page file the user hid, or made a system file, is written as any other and keeps its
// attributes. (Windows refuses to make such a file again over itself unless given the same
// attributes, which wine does not; the page is therefore opened as it is and cut to nothing.)
TEST(Win32FilesTest, AHiddenOrSystemPageIsWrittenAndKeepsItsAttributes) {
  TempDir dir;
  Win32Files files(dir.path());
  const std::wstring page = fs::path(dir / "P001.ASC").wstring();
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                 DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    WriteHostFile(dir / "P001.ASC", "an old page, longer than the new one\r\n");
    ASSERT_TRUE(SetFileAttributesW(page.c_str(), attributes));
    const DWORD set = GetFileAttributesW(page.c_str()) & attributes;
    ASSERT_EQ(CreateWith(files, "p001.asc", "new\r\n"), 0) << attributes;
    EXPECT_EQ(ReadHostFile(dir / "P001.ASC"), "new\r\n") << attributes;
    EXPECT_EQ(GetFileAttributesW(page.c_str()) & attributes, set) << attributes;
    SetFileAttributesW(page.c_str(), FILE_ATTRIBUTE_NORMAL);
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

}  // namespace
}  // namespace quirefold::testing
