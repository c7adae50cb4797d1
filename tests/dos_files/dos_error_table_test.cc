// The one table from the host's failures to DOS error numbers: every answer has a text, a kind
// means one thing in the operations that work on names and another on an open file, and the
// same failure gives the same number and text on every host.
#include "dos_files/dos_error_table.h"

#include <gtest/gtest.h>

#include <string>

#include "console/stop_report.h"
#if defined(_WIN32)
#include <windows.h>

#include "dos_files/win32_errors.h"
#else
#include <cerrno>

#include "dos_files/posix_file.h"
#endif

namespace quirefold {
namespace {

constexpr FileOperation kOperations[] = {
    FileOperation::kOpen,  FileOperation::kCreate, FileOperation::kLookup, FileOperation::kRead,
    FileOperation::kWrite, FileOperation::kAppend, FileOperation::kClose,  FileOperation::kCommit,
};

TEST(DosErrorTableTest, EveryKindInEveryOperationIsANumberWithAText) {
  for (int k = 1; k <= static_cast<int>(HostFailure::kIoError); ++k) {
    for (const FileOperation operation : kOperations) {
      const int16_t number = DosErrorOf(operation, static_cast<HostFailure>(k));
      EXPECT_NE(ErrorText(number), "Unprintable error")
          << "kind " << k << ", operation " << static_cast<int>(operation);
    }
  }
  EXPECT_EQ(DosErrorOf(FileOperation::kRead, HostFailure::kNone), 0);
}

// The host's own errors for one failure, each host with its codes.
struct HostCase {
  const char* what;
  HostError error;
  HostFailure kind;
};

#if defined(_WIN32)
const HostCase kHostCases[] = {
    {"no memory", Win32Error(ERROR_NOT_ENOUGH_MEMORY), HostFailure::kNoMemory},
    {"is a directory", Win32Error(kErrorDirectoryNotSupported), HostFailure::kIsDirectory},
    {"invalid handle", Win32Error(ERROR_INVALID_HANDLE), HostFailure::kBadHandle},
    {"invalid argument", Win32Error(ERROR_INVALID_PARAMETER), HostFailure::kInvalid},
    {"missing file", Win32Error(ERROR_FILE_NOT_FOUND), HostFailure::kNotFound},
    {"disk full", Win32Error(ERROR_DISK_FULL), HostFailure::kNoSpace},
};
#else
const HostCase kHostCases[] = {
    {"no memory", PosixError(ENOMEM), HostFailure::kNoMemory},
    {"is a directory", PosixError(EISDIR), HostFailure::kIsDirectory},
    {"invalid handle", PosixError(EBADF), HostFailure::kBadHandle},
    {"invalid argument", PosixError(EINVAL), HostFailure::kInvalid},
    {"missing file", PosixError(ENOENT), HostFailure::kNotFound},
    {"disk full", PosixError(ENOSPC), HostFailure::kNoSpace},
};
#endif

// What each failure gives, the same on every host: in an open, a read and a write.
struct Expected {
  const char* what;
  int16_t open;
  int16_t read;
  int16_t write;
};
constexpr Expected kExpected[] = {
    {"no memory", 7, 7, 7},         {"is a directory", 75, 75, 75},
    {"invalid handle", 57, 57, 57}, {"invalid argument", 64, 57, 57},
    {"missing file", 53, 57, 57},   {"disk full", 61, 61, 61},
};

TEST(DosErrorTableTest, OneFailureGivesOneNumberOnEveryHost) {
  for (std::size_t i = 0; i < std::size(kHostCases); ++i) {
    const HostCase& c = kHostCases[i];
    const Expected& e = kExpected[i];
    ASSERT_EQ(std::string(c.what), e.what);
    EXPECT_EQ(c.error.kind, c.kind) << c.what;
    EXPECT_NE(c.error.code, 0) << c.what;
    EXPECT_EQ(DosErrorOf(FileOperation::kOpen, c.error.kind), e.open) << c.what;
    EXPECT_EQ(DosErrorOf(FileOperation::kRead, c.error.kind), e.read) << c.what;
    EXPECT_EQ(DosErrorOf(FileOperation::kWrite, c.error.kind), e.write) << c.what;
  }
  EXPECT_EQ(ErrorText(7), "Out of memory");
}

// A missing entry is the file's when a source is opened, a directory's otherwise: a page is
// made where it is missing, so what is missing is its directory.
TEST(DosErrorTableTest, AMissingEntryIsTheFilesOrADirectorys) {
  EXPECT_EQ(DosErrorOf(FileOperation::kOpen, HostFailure::kNotFound), 53);
  EXPECT_EQ(DosErrorOf(FileOperation::kCreate, HostFailure::kNotFound), 76);
  EXPECT_EQ(DosErrorOf(FileOperation::kLookup, HostFailure::kNotFound), 76);
  EXPECT_EQ(DosErrorOf(FileOperation::kLookup, HostFailure::kPathNotFound), 76);
  EXPECT_EQ(DosErrorOf(FileOperation::kCreate, HostFailure::kBadName), 64);
}

}  // namespace
}  // namespace quirefold
