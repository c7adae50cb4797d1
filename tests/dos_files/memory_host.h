// A host of primitives (file_host.h) held in memory, for crash tests: files are inodes with their
// bytes, directories map names to inodes, and locks are held within the process. Every call
// that changes what a disk would hold is recorded, with its bytes, as one operation of a log, so
// that the states a crash could leave after any of them can be built again (crash_states.h).
// The disk and the log belong to the test: they stay once the host, owned by the file services
// over it, has gone.
#ifndef QUIREFOLD_TESTS_DOS_FILES_MEMORY_HOST_H_
#define QUIREFOLD_TESTS_DOS_FILES_MEMORY_HOST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/file_host.h"

namespace quirefold::testing {

// The current directory's path on a memory host; "/tmp" is its temporary directory.
inline constexpr std::string_view kMemoryCurrentDirectory = "/pages";

struct DiskFile {
  std::vector<uint8_t> bytes;
  uint64_t birthTime = 0;
};

// What a disk holds: files by inode number, and each directory's entries (name to inode). The
// directories are fixed: "/", the current directory and the temporary one.
struct Disk {
  std::map<uint64_t, DiskFile> files;
  std::map<HostPath, std::map<std::string, uint64_t>> directories;
  uint64_t nextInode = 10;
  uint64_t nextBirthTime = 1000;
};

// The fixed directories, empty.
Disk EmptyDisk();
// Adds (or replaces) the file `name` of the current directory.
void PutFile(Disk& disk, std::string_view name, std::string_view bytes);
// The bytes of the file `name` of the current directory; std::nullopt when it is not there.
std::optional<std::string> FileOf(const Disk& disk, std::string_view name);

// One change to what the disk holds, as the host made it.
struct DiskOp {
  enum class Kind : uint8_t {
    kMake,           // a new inode, reached by no name yet
    kName,           // `name` in `directory` now leads to `inode`
    kUnname,         // `name` in `directory` leads nowhere
    kRename,         // `name` in `directory` becomes `to`, at once
    kWrite,          // `bytes` at `offset` of `inode`
    kTruncate,       // `inode` cut or grown to `offset` bytes
    kSync,           // `inode` is on the disk
    kSyncDirectory,  // the names of `directory` are on the disk
    kSyncAll,        // everything is on the disk
  };
  Kind kind = Kind::kMake;
  uint64_t inode = 0;
  HostPath directory;
  std::string name;
  std::string to;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
  uint64_t birthTime = 0;  // kMake's
};

// The operation told in a few words, for the report of a crash state; `fileName` names the
// inode it changes, where known.
std::string OpText(const DiskOp& op, std::string_view fileName = {});

// A fault planted in the host, to show that the crash tests find one: a call it should make is
// skipped (and not recorded), as if the host had answered done.
enum class PlantedFault : uint8_t {
  kNone,
  // The directory sync that follows the creation of a file with O_EXCL (the undo record's).
  kNoDirectorySyncAfterOwnFile,
  // The sync of a file while a file named as it with the extension .UND is beside it (page 68's
  // sync before its undo record goes).
  kNoSyncBesideUndoRecord,
};

struct MemoryHostOptions {
  // How a file for a page that no name reaches is made and named: a nameless file given its
  // name by a link, or a hidden temporary, named by a link and an unlink of the temporary or by
  // a rename that never replaces.
  enum class Unnamed : uint8_t { kNameless, kTemporaryLinked, kTemporaryRenamed };
  Unnamed unnamed = Unnamed::kNameless;
  PlantedFault fault = PlantedFault::kNone;
  // Another run's file of the name that a file of MakeUnnamed is to be given: made with these
  // bytes, on the disk with its name, just before the first GiveName, as if that run had kept
  // its own page meanwhile.
  std::optional<std::string> madeBeforeNaming;
};

// The host over `disk`, recording every change into `log`; both must outlive it.
std::unique_ptr<FileHost> MakeMemoryHost(Disk& disk, std::vector<DiskOp>& log,
                                         MemoryHostOptions options = {});

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_DOS_FILES_MEMORY_HOST_H_
