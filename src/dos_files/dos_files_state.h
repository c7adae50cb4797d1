// What the DOS file services share among their files: the record of each open handle, the
// service's state, and the constants of its buffers. dos_handles.cc holds the handles and the
// plain reads and writes, dos_append.cc the append with its Ctrl-Z window, lock and put-back,
// dos_commit.cc the commits, dos_scratch.cc the scratch files and dos_lookups.cc what a name or a
// handle reaches. Private to them.
#ifndef QUIREFOLD_DOS_FILES_DOS_FILES_STATE_H_
#define QUIREFOLD_DOS_FILES_DOS_FILES_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_paths.h"
#include "dos_files/file_host.h"

namespace quirefold {

inline constexpr int kFirstHandle = 5;  // DOS gives 0-4 to the standard devices
inline constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// Written data is handed to the disk every so many bytes, so that the commit finds little left.
inline constexpr uint64_t kWritebackStep = 8u << 20;
// A copy between files is asked of the host in pieces of at most this.
inline constexpr std::size_t kCopyPiece = std::size_t{64} << 20;
inline constexpr uint8_t kCtrlZ = 0x1A;
inline constexpr std::size_t kAppendWindow = 128;

// What each mode of an open handle keeps of its own, beside what every handle keeps
// (DosFiles::State::OpenFile). The order is DosFiles::State::Mode's.
struct ReadingFile {
  bool console = false;  // the console the user types at (HostFileInfo::console)
};
struct WritingFile {
  HostPath hostPath;     // where the file is, so that it can be put on the disk once closed
  bool created = false;  // no file of that name existed
};
struct AppendingFile {
  HostPath hostPath;    // the file's name
  bool locked = false;  // the appenders' lock is held
  // Closing it keeps what was written; otherwise it goes back as it was (KeepAppended).
  bool kept = true;
  // A file that was not there is written as one that no name reaches (`unnamed`), given its
  // name only when kept: until then, absent stays absent whatever ends the run.
  bool unnamed = false;
  HostPath temporary;  // its hidden name, where the host has no nameless file
  std::string entry;   // its own name in its directory, which a temporary is named after
  // An existing file: its undo record, on the disk before its first byte changes.
  HostPath recordPath;
  // What the file held from where writing started, to put back after a failure.
  bool touched = false;  // bytes have gone to the host file
  uint64_t originalLength = 0;
  uint64_t start = 0;
  std::array<uint8_t, kAppendWindow> saved{};  // bytes [start, originalLength)
};
struct ScratchFile {
  uint64_t length = 0;  // bytes on the disk; buffered bytes go on from there
};

struct DosFiles::State {
  explicit State(FileHost& fileHost) : host(fileHost) {}

  enum class Mode { kRead, kWrite, kAppend, kScratch };
  struct OpenFile {
    std::unique_ptr<HostFile> file;  // none: a free entry
    std::string name;                // as opened, for LastFailure
    FileIdentity identity;
    // Reading: bytes [begin, end) are read ahead. Writing: bytes [0, end) wait to be written.
    std::unique_ptr<uint8_t[]> buffer;  // kBufferSize bytes, from the first use
    std::size_t begin = 0;
    std::size_t end = 0;
    uint64_t sinceWriteback = 0;  // bytes written since the disk writes were last started
    std::variant<ReadingFile, WritingFile, AppendingFile, ScratchFile> mode;
    bool IsOpen() const { return file != nullptr; }
  };
  static Mode ModeOf(const OpenFile& file) { return static_cast<Mode>(file.mode.index()); }
  static bool IsWritten(const OpenFile& file) {
    return ModeOf(file) == Mode::kWrite || ModeOf(file) == Mode::kAppend;
  }
  // A file written and closed since the last commit. A closed file keeps no host file: the
  // commit opens it again by its path (the same file, by identity) to put it on the disk.
  struct Written {
    std::string name;  // as opened, for LastFailure
    HostPath hostPath;
    FileIdentity identity;
    bool synced = false;  // the file itself is on the disk; its new name may not be
    bool created = false;
  };

  FileHost& host;
  std::unique_ptr<uint8_t[]> spareBuffer;  // of a file closed
  std::vector<OpenFile> files;             // index + kFirstHandle is the handle
  std::vector<Written> written;
  FileFailure lastFailure;

  // --- Handles and plain I/O (dos_handles.cc).
  // Ends a service call: a failure keeps the name it concerned and the host's error and words,
  // or the rule's reason. Returns the DOS error (or kNotReadyYet, which is no failure).
  int Noted(const DosFailure& outcome, std::string_view name);
  // The file's buffer: one handed back by a file closed before, else a new one. At most one
  // page file is open at a time, so the run needs few.
  uint8_t* BufferOf(OpenFile& file);
  // One read of a source: kNotReadyYet when one that is no disk file has nothing yet.
  DosFailure ReadSome(OpenFile& file, uint8_t* into, std::size_t capacity, std::size_t& count);
  // Room for one more entry, made before a host file is taken, so that nothing after the open
  // can fail to record it.
  void MakeRoom(bool forWriting);
  OpenFile* Find(int handle);
  // Never reallocates after MakeRoom.
  int Add(OpenFile file);
  // A write target must not be a file open for reading (the source, whatever name reached it).
  bool OpenForReading(const FileIdentity& identity) const;
  // Opens a source for reading.
  DosFailure OpenSource(std::string_view dosName, OpenFile& file);
  // The file a page's name means, refused where it must not be written: a directory, anything
  // but a regular file (a FIFO would take the text and lose it, or hold the open until a reader
  // came; a socket or a device is no page either), a file open for reading. `existed`: it is
  // there. `file` is given the name a failure tells and the room to be recorded in.
  DosFailure FindWriteTarget(std::string_view dosName, ResolvedName& target, bool& existed,
                             OpenFile& file);
  // A page file just opened (`opened` the open's error) is a regular file: its identity noted.
  DosFailure Described(OpenFile& file, HostError opened);
  // Opens a page file for writing: created, or cut to length 0.
  DosFailure OpenForWriting(std::string_view dosName, int& handle);
  static DosFailure NotRegularFile();
  DosFailure Flush(OpenFile& file);
  // Writes past the buffer (`data`, then `then`); a file goes to the disk as it grows.
  DosFailure Put(OpenFile& file, std::span<const uint8_t> data, std::span<const uint8_t> then = {});
  // A file (not a scratch file) goes to the disk as it grows.
  void Wrote(OpenFile& file, uint64_t count);
  // Ends a handle: buffered output written. A file written is closed at once and put on the
  // disk at the next commit; a file appended to is put on the disk (or, failing that or where
  // it is not to be kept, back as it was) before its lock goes; a scratch file's buffered bytes
  // are dropped, as no one reads them again. On a failure the file's name goes to `failedName`
  // where given; nothing else is allocated (the commit's record has the room MakeRoom left).
  DosFailure Release(OpenFile& file, std::string* failedName);

  // --- The append (dos_append.cc, the undo record in dos_undo.cc).
  // Opens the file `dosName` for appending: an existing one locked, its Ctrl-Z window found and
  // its undo record on the disk; one that is not there made unnamed. kNotReadyYet while another
  // appender holds the lock (the caller waits, so that the wait never blocks where keys and
  // signals cannot act), and when the name no longer leads to the file once it is locked (the
  // run that held it removed it): the name is opened again. With `existingOnly`, a file that is
  // not there is 53 rather than made.
  DosFailure OpenForAppending(std::string_view dosName, bool existingOnly, int& handle);
  // Takes the appenders' lock and finds where writing starts, keeping what it will overwrite.
  DosFailure StartAppend(OpenFile& file);
  bool NameLeadsTo(const HostPath& hostPath, const FileIdentity& identity);
  // The appended file back as it was when opened: cut to its length, the bytes from where
  // writing started written back, and on the disk, then its undo record removed; an unnamed one
  // is left to go with its handle.
  DosFailure PutBack(OpenFile& file);
  // Keeps what was written: an existing file on the disk, then its undo record removed (the
  // append commits there); an unnamed one on the disk, then given its name. Where another run
  // made the name meanwhile, the text is appended to that file as to any existing one, under
  // its lock: kNotReadyYet while another holds it. Anything that fails puts it back.
  DosFailure Keep(OpenFile& file);
  // Keeps a file that has its name: on the disk, then its undo record removed; put back where
  // that fails.
  DosFailure KeepNamed(OpenFile& file);
  // The text of the unnamed `file` appended to the file its name reaches now, another run's,
  // under that file's lock (kNotReadyYet while another holds it), and kept there.
  DosFailure AppendToNamed(OpenFile& file);
  // A file appended to, closed: kept (`keep`) or put back, its lock going last. A kept unnamed
  // file whose name another run holds locked is put back and refused.
  DosFailure EndAppend(OpenFile& file, bool keep);

  // --- The undo record (dos_undo.cc).
  // Writes the record of `file` (locked, its window found) and puts it on the disk, with its
  // directory. One already there is a killed run's: the file is put back from it first.
  DosFailure WriteUndoRecord(OpenFile& file);
  // Removes the record of `file`, then syncs its directory: the append commits or is undone.
  DosFailure RemoveUndoRecord(OpenFile& file);
  // Puts `file` (locked) back from the record at `recordPath` when that is its record, then
  // removes the record; `putBack` tells whether it did. A record that is not the file's (or is
  // no record) is refused (75) and left as it is.
  DosFailure ApplyUndoRecord(HostFile& file, const HostPath& recordPath, bool& putBack);

  // --- Commits (dos_commit.cc).
  // Puts a closed file on the disk through a host file of its own. Should the name no longer
  // reach the file written (renamed, or refused to us), the whole file system is synced. It
  // changes nothing of the service, so that several run side by side.
  HostError SyncWritten(const Written& file) const;

  // --- Scratch files (dos_scratch.cc).
  // Writes the buffered bytes at the end of what the file holds; on a failure it is cut back
  // and they wait to be written whole, so that the next flush fails as this one did and tells
  // why.
  DosFailure FlushScratch(OpenFile& file);
  // Writes `bytes` at the end of what the scratch file holds, cut back there on a failure.
  DosFailure PutScratch(OpenFile& file, std::span<const uint8_t> bytes);
  // Appends bytes [offset, offset + count) of the scratch file `from` to `file`: the host copies
  // them where it can, else they are read and written.
  DosFailure Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file);
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_DOS_FILES_STATE_H_
