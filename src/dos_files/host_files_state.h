// What the host file services share among their files: the record of each open handle, the
// service's state, and the constants of its buffers. host_handles.cc holds the handles and the
// plain reads and writes, host_append.cc the append with its Ctrl-Z window and put-back,
// host_commit.cc the commits and syncs, host_scratch.cc the scratch file. Private to them.
#ifndef QUIREFOLD_DOS_FILES_HOST_FILES_STATE_H_
#define QUIREFOLD_DOS_FILES_HOST_FILES_STATE_H_

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dos_files/host_descriptor.h"
#include "dos_files/host_files.h"
#include "dos_files/host_linux_calls.h"

namespace quirefold {

inline constexpr int kFirstHandle = 5;  // DOS gives 0-4 to the standard devices
inline constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Written data is handed to the disk every so many bytes, so that the commit finds little left.
inline constexpr uint64_t kWritebackStep = 8u << 20;
// A copy between files is asked of the host in pieces of at most this.
inline constexpr uint64_t kCopyPiece = 64u << 20;
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr std::size_t kAppendWindow = 128;

// Writes all `count` bytes, then the `thenCount` bytes at `then`, in as few calls as the host
// takes, going on after a short write; 0 or a DOS error number.
int WriteAll(int fd, const uint8_t* data, std::size_t count, const uint8_t* then = nullptr,
             std::size_t thenCount = 0);

// What each mode of an open handle keeps of its own, beside what every handle keeps
// (HostFiles::State::OpenFile). The order is HostFiles::State::Mode's.
struct ReadingFile {
  // Asked whether a byte is there before each read: standard input from a pipe or a terminal
  // (blocking, and its flags are not the program's to change), and a FIFO, whose read
  // answers the end at once while no writer has opened it yet.
  bool pollFirst = false;
};
struct WritingFile {
  std::string hostPath;  // where the file is, so that it can be put on the disk once closed
  bool created = false;  // no file of that name existed
};
struct AppendingFile {
  std::string hostPath;  // as WritingFile's
  bool created = false;  // this open made the file
  // Closing it keeps what was written; otherwise it goes back as it was (KeepAppended).
  bool kept = true;
  // The file did not exist before this run, so that putting it back removes it.
  bool absentBefore = false;
  // What the file held from where writing started, to put back after a failure.
  bool touched = false;  // bytes have gone to the host file
  off_t originalLength = 0;
  off_t start = 0;
  std::array<uint8_t, kAppendWindow> saved{};  // bytes [start, originalLength)
};
struct ScratchFile {};

struct HostFiles::State {
  enum class Mode { kRead, kWrite, kAppend, kScratch };
  struct OpenFile {
    Descriptor fd;     // none: a free entry
    std::string name;  // as opened, for LastFailure
    dev_t device = 0;
    ino_t inode = 0;
    // Reading: bytes [begin, end) are read ahead. Writing: bytes [0, end) wait to be written.
    std::unique_ptr<uint8_t[]> buffer;  // kBufferSize bytes, from the first use
    std::size_t begin = 0;
    std::size_t end = 0;
    uint64_t sinceWriteback = 0;  // bytes written since the disk writes were last started
    std::variant<ReadingFile, WritingFile, AppendingFile, ScratchFile> mode;
  };
  static Mode ModeOf(const OpenFile& file) { return static_cast<Mode>(file.mode.index()); }
  // A file written and closed since the last commit. A closed file keeps no host descriptor:
  // the commit opens it again by its path (the same file, by identity) to put it on the disk.
  struct Written {
    std::string name;  // as opened, for LastFailure
    std::string hostPath;
    dev_t device = 0;
    ino_t inode = 0;
    bool synced = false;  // the file itself is on the disk; its new name may not be
    bool created = false;
  };

  std::string currentDirectory;
  std::unique_ptr<uint8_t[]> spareBuffer;  // of a file closed
  std::vector<OpenFile> files;             // index + kFirstHandle is the handle
  std::vector<Written> written;
  int (*syncCall)(int) = &fsync;
  mutable std::mutex syncOrder;
  FileFailure failure;

  // --- Handles and plain I/O.
  // The file's buffer: one handed back by a file closed before, else a new one. At most one
  // page file is open at a time, so the run needs few.
  uint8_t* BufferOf(OpenFile& file);
  // Ends a service call: a failure keeps the name it concerned and the host's reason.
  int Noted(int error, std::string_view name);
  // One read of a source: kNotReadyYet when one that is not a regular file has nothing yet.
  int ReadSome(OpenFile& file, uint8_t* into, std::size_t capacity, std::size_t& count);
  std::size_t OpenForWritingCount() const;
  // Room for one more entry, made before a host descriptor is taken, so that nothing after
  // the open can fail to record it.
  void MakeRoom(bool forWriting);
  OpenFile* Find(int handle);
  // Never reallocates after MakeRoom.
  int Add(OpenFile file);
  // A write target (`info` from its stat) must not be a file open for reading (the source,
  // whatever name reached it).
  bool OpenForReading(const struct stat& info) const;
  // Opens a page file: created (or cut to length 0) for kWrite, created when missing for
  // kAppend. Only a regular file is written: a FIFO would take the text and lose it, or hold
  // the open until a reader came; a socket or a device is no page either.
  int OpenForWriting(std::string_view dosName, Mode mode, int& handle);
  static int NotRegularFile();
  int Flush(OpenFile& file);
  // Writes past the buffer (`data`, then `then`); a file (not a scratch file) goes to the disk
  // as it grows.
  int Put(OpenFile& file, const uint8_t* data, std::size_t count, const uint8_t* then = nullptr,
          std::size_t thenCount = 0);
  // A file (not a scratch file) goes to the disk as it grows.
  void Wrote(OpenFile& file, uint64_t count);
  // Ends a handle: buffered output written. A file written is closed at once and put on the
  // disk at the next commit; a file appended to is put on the disk (or, failing that or where
  // it is not to be kept, back as it was) before its lock goes; a scratch file's buffered bytes
  // are dropped, as no one reads them again. On a failure the file's name goes to `failedName`
  // where given; nothing else is allocated.
  int Release(OpenFile& file, std::string* failedName = nullptr);

  // --- The append: the appender's lock, the Ctrl-Z window and the put-back (host_append.cc).
  // Takes the appender's lock and finds where writing starts, keeping what it will overwrite.
  // kNotReadyYet while another appender holds the lock: the caller waits and asks again, so
  // that the wait never blocks where keys and signals cannot act. Also kNotReadyYet when the
  // name no longer leads to the file once it is locked: the run that held it removed the file it
  // had made, and the name is opened again.
  int StartAppend(OpenFile& file);
  static bool NameLeadsTo(const std::string& hostPath, const struct stat& file);
  // A file this run made goes again, by its name where that still leads to it. The lock is
  // still held, so a run waiting for it finds the name gone once it has the lock, and opens
  // again (StartAppend).
  int Remove(OpenFile& file);
  // The appended file back as it was when opened: cut to its length, the bytes from where
  // writing started written back, and on the disk; or, made by this run, removed.
  int PutBack(OpenFile& file);

  // --- Commits and syncs (host_commit.cc).
  // The sync call (fsync unless a test watches it); a watching call is made one at a time.
  int CallSync(int fd) const;
  // fsync, where the file has anything to sync: devices and pipes answer EINVAL. The host's
  // errno, or 0.
  int SyncFileErrno(int fd) const;
  int SyncFile(int fd);
  // Puts the file system holding `hostPath` on the disk, the file at `hostPath` included.
  static int SyncFileSystemErrno(const std::string& hostPath);
  // Puts a closed file on the disk through a descriptor of its own. Should the name no longer
  // reach the file written (renamed, or refused to us), the whole file system is synced. The
  // host's errno, or 0; it changes nothing of the service, so that several run side by side.
  int SyncWrittenErrno(const Written& file) const;
  // A new name is on the disk once its directory is.
  int SyncDirectoryOf(const std::string& hostPath);

  // --- The scratch file (host_scratch.cc).
  // Appends bytes [offset, offset + count) of the scratch file `from` to `file`: the host copies
  // them where it can, else they are read and written.
  int Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file);
  // A new scratch file in the current directory, else in the host's temporary directory.
  int MakeScratch(int& handle);
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_HOST_FILES_STATE_H_
