// The host under the DOS file rules: a narrow interface of primitives (open a host path, read and
// write, truncate, lock, sync, look names up), written once for each host (posix_file_host,
// win32_file_host) with no DOS rule in it. Every rule of the program's files (handles and
// buffers, the Ctrl-Z window, the append's lock and put-back, the commits, the DOS name rule, the
// error table) is written once above it, in dos_files.h.
//
// Paths here are host paths, made by the host itself from a base directory and DOS name
// components (Join): bytes on a POSIX host, the wide path in UTF-8 on Windows. A primitive that
// fails says how in a HostError: a kind every host shares, and the host's own code behind it.
#ifndef QUIREFOLD_DOS_FILES_FILE_HOST_H_
#define QUIREFOLD_DOS_FILES_FILE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/file_services.h"
#include "dos_files/waitable.h"

namespace quirefold {

using HostPath = std::string;

// How a primitive failed, in terms every host shares. The DOS rules turn a kind into a DOS error
// number by the operation it failed in (dos_error_table.h).
enum class HostFailure : uint8_t {
  kNone,
  kNotFound,      // no entry of that name
  kPathNotFound,  // a directory of the path is missing or no directory; a loop of links
  kAccessDenied,  // refused to this user, a read-only medium, a file in use or locked
  kIsDirectory,   // a directory where a file is wanted
  kTooManyFiles,  // no handle left, for the process or the system
  kNoSpace,       // the disk or the user's quota is full
  kFileTooLarge,  // the host's limit on one file's size (a POSIX rlimit)
  kNoMemory,      // the host ran out of memory for the call
  kBadName,       // a name the host cannot take (too long, not in its character set)
  kInvalid,       // an argument the host refused; what that means depends on the call
  kBadHandle,     // a handle the host does not know, or not for this use
  kNoDevice,      // no such device or drive
  kNotReady,      // a drive without its medium
  kMediaError,    // the medium could not be read or written
  kExists,        // the name is taken (creating a file that must be new)
  kWouldBlock,    // nothing yet (a read of a pipe, a lock another holds)
  kNotSupported,  // the file or its file system does not take the call
  kCrossDevice,   // the two files are on different file systems
  kIoError,       // any other failure of the device
};

struct HostError {
  HostFailure kind = HostFailure::kNone;
  int code = 0;  // the host's own (errno, GetLastError); 0 where none stands behind the kind
  bool Failed() const { return kind != HostFailure::kNone; }
};

enum class HostFileKind : uint8_t {
  kRegular,
  kDirectory,
  kFifo,
  kCharDevice,
  kBlockDevice,
  kOther
};

// What a name or an open file is. A directory's size is what the host gives (a POSIX host: the
// bytes of its entries; 0 where the host does not tell).
struct HostFileInfo {
  HostFileKind kind = HostFileKind::kOther;
  FileIdentity identity;
  uint64_t size = 0;
  // When the file was made, in the host's own units; 0 where the host does not tell. With the
  // identity it tells a file from one made later that got the same inode number.
  uint64_t birthTime = 0;
  // The console the user types at: the process's controlling terminal, or on Windows its
  // console's input.
  bool console = false;
};

// What the DOS rules find themselves while they look a name up.
enum class RuleFinding : uint8_t {
  kNoSuchFile,       // the file of the name is not there
  kNoSuchDirectory,  // a directory of the name is not there
  kNotADirectory,    // a directory of the name is a file
  kIsADirectory,     // a directory where a file is wanted
};

// How a path is opened. No open waits: a FIFO without a reader or writer is not waited for.
enum class HostOpen : uint8_t {
  kReadSource,     // for reading; a source that is no disk file then reads without blocking
  kProbeRead,      // as kReadSource, but nothing is taken from the file (no reader started)
  kWriteTruncate,  // for writing, made when missing (0666 less the umask), cut to length 0
  kReadWriteNew,   // for reading and writing, made new: kExists when the name is taken
  kReadWrite,      // for reading and writing an existing file
  kSyncAgain,      // a file written before, opened only to put it on the disk
  // A small file of the program's own beside a page: for writing, made new and never through a
  // symbolic link (kExists when the name is taken), or for reading, never through a link.
  kCreateOwn,
  kReadOwn,
};

// An open host file. Closed when it goes (errors unheard) unless Close was called. Reads and
// writes at the file position go on after a short transfer; interrupted calls are made again.
class HostFile {
 public:
  virtual ~HostFile() = default;
  HostFile() = default;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Closes it now: the error of a close that may have lost written data.
  virtual HostError Close() = 0;
  virtual HostError Describe(HostFileInfo& info) = 0;
  // Up to `capacity` bytes from the file position; `count` 0 at the end. kWouldBlock when a
  // source that is no disk file has nothing yet.
  virtual HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) = 0;
  virtual HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                           std::size_t& count) = 0;
  // Every byte of every piece, in order, at the file position, in as few calls as the host
  // takes; kNoSpace when the host takes no byte more.
  virtual HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) = 0;
  virtual HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  virtual HostError Seek(uint64_t offset) = 0;
  virtual HostError Truncate(uint64_t length) = 0;
  // Up to `count` bytes of `from` from `offset`, copied by the host to this file's position;
  // kNotSupported (or kCrossDevice, kInvalid) where it cannot for this pair, and the caller
  // reads and writes them itself.
  virtual HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                             std::size_t& copied) = 0;
  // Starts the disk writes of what the file holds, without waiting; where the host cannot, they
  // start when it decides.
  virtual void StartWriteback() = 0;
  // What was written is on the disk. A file with nothing to sync (a device) answers done.
  virtual HostError Sync() = 0;
  // The exclusive lock of appenders, never waited for: kWouldBlock while another holds it,
  // kNotSupported on a file system that takes no locks.
  virtual HostError TryLock() = 0;
  virtual void Unlock() = 0;
};

class FileHost {
 public:
  virtual ~FileHost() = default;
  FileHost() = default;
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  // --- Names.
  // The host's own lookup matches names without regard to letter case (NTFS): a name found is
  // the file whatever its case, and no other case of it is looked for.
  virtual bool LookupFoldsCase() const = 0;
  // Where a DOS name's first component is looked up: the root (`absolute`) or the current
  // directory, of `drive` ('A' to 'Z', or 0 for none).
  virtual HostError BaseDirectory(bool absolute, char drive, HostPath& directory) = 0;
  // The path of `component` (a DOS name's bytes) in `directory`; "." and ".." as the host means
  // them.
  virtual HostPath Join(const HostPath& directory, std::string_view component) const = 0;
  // The directory holding `path`.
  virtual HostPath Parent(const HostPath& path) const = 0;
  // The name of the entry `path` reaches as its directory holds it, in a DOS name's bytes;
  // `asLookedUp` where the host found it by that very name, or cannot tell.
  virtual std::string StoredName(const HostPath& path, std::string_view asLookedUp) = 0;
  // Whether an entry of that name is there (a link itself counts, wherever it leads).
  virtual bool EntryExists(const HostPath& path) = 0;
  // What the name reaches, links followed.
  virtual HostError Stat(const HostPath& path, HostFileInfo& info) = 0;
  // Each entry's name in `directory`, in the host's order.
  virtual HostError ListDirectory(const HostPath& directory,
                                  const std::function<void(std::string_view name)>& each) = 0;
  // Looks these up now, side by side where the host can, so that their answers are at hand for
  // the lookups that follow; nothing is kept by the caller.
  virtual void LookUpAhead(const std::vector<HostPath>& paths) = 0;

  // --- Files.
  virtual HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) = 0;
  // The program's standard input, as a file of its own: closing it leaves standard input open.
  virtual HostError OpenStandardInput(std::unique_ptr<HostFile>& file) = 0;
  // Whether `path` could be opened for reading, told without taking anything from it (a FIFO
  // is not opened: its writer would go on).
  virtual HostError ProbeRead(const HostPath& path) = 0;
  virtual HostError Unlink(const HostPath& path) = 0;
  // A new name in `directory` is on the disk.
  virtual HostError SyncDirectory(const HostPath& directory) = 0;
  // Everything written to the file system holding `path` is on the disk.
  virtual HostError SyncFileSystem(const HostPath& path) = 0;
  // A new file that no name reaches, for this run's own scratch space, in `directory`.
  virtual HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) = 0;
  // Where scratch files go when the current directory takes none.
  virtual HostPath TemporaryDirectory() = 0;
  // A file for a page that no name reaches until GiveName, in `directory` (so that it can be
  // given a name there), readable and writable by this run alone: nameless where the host can
  // make one there, else a hidden temporary named after `stem` that a kill may leave behind
  // (`temporary` is its name; empty for a nameless one), which a later run removes
  // (RemoveStaleUnnamed).
  virtual HostError MakeUnnamed(const HostPath& directory, std::string_view stem,
                                std::unique_ptr<HostFile>& file, HostPath& temporary) = 0;
  // Gives a file of MakeUnnamed the name `path` with the mode a file made gets (0666 less the
  // umask), never replacing a file of that name: kExists when it is taken, the file then as it
  // was. Its directory is to be synced for the name to last.
  virtual HostError GiveName(HostFile& file, const HostPath& temporary, const HostPath& path) = 0;
  // Removes the temporaries of MakeUnnamed for `stem` in `directory` whose run has ended (a
  // kill's leavings); those of a run still going are left.
  virtual void RemoveStaleUnnamed(const HostPath& directory, std::string_view stem) = 0;
  // Waits until `file` (open for reading; null: none) may have bytes again, one of `wakeUps` is
  // ready, or `milliseconds` have passed (negative: no limit); true when a wake-up is ready. A
  // file that never keeps a reader waiting returns at once.
  virtual bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps,
                            int milliseconds) = 0;
  // Runs work(0) to work(count - 1), side by side on helper threads where the host gives them;
  // `work` touches nothing the others touch.
  virtual void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) = 0;

  // --- Failures.
  // The host's words for `error` (strerror, FormatMessage) on one line, in the host's character
  // set; empty for none.
  virtual std::string Words(const HostError& error) const = 0;
  // The error of what the DOS rules find themselves, as this host's own calls tell it (so that
  // the failure's words are the host's, whichever found it).
  virtual HostError ErrorFor(RuleFinding finding) const = 0;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_FILE_HOST_H_
