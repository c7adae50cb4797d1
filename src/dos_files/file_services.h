// The DOS file-handle services the program's logic uses, as one interface: the machine hands
// out an implementation (the host's files, or a test's own). Beside the DOS services it offers
// what a host gives that DOS did not and the program relies on: a file's identity, an append
// that other runs wait for and that can be put back, and scratch files.
//
// The host's own files: host_files.h over POSIX (the host_* files of this folder: names,
// errors, handles, the append, commits, scratch files) and win32_files.h over Windows (the
// win32_files* files), each whole for its host behind this interface.
#ifndef QUIREFOLD_DOS_FILES_FILE_SERVICES_H_
#define QUIREFOLD_DOS_FILES_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/dos_errors.h"
#include "dos_files/waitable.h"

namespace quirefold {

// Read's answer when a source that is not a regular file (a pipe, a terminal) has no byte to give
// yet, and OpenAppend's while another run appends to the file. It is no DOS error: the caller
// waits (WaitForBytes, for a read) and asks again.
inline constexpr int kNotReadyYet = -1;

// Why a service call failed, in the host's terms: kept for the line that names the file on
// standard error when the failure ends the program.
struct FileFailure {
  std::string name;  // the DOS name the call was given, or the one its handle was opened with
  // The host's own code for the failure (errno on a POSIX host, GetLastError on Windows); 0 when
  // a rule of the service itself refused the call.
  int hostError = 0;
  std::string reason;  // a rule's own reason to tell ("not a regular file"); else empty
  // The host's text for hostError (strerror, FormatMessage), in the host's character set;
  // empty with hostError 0.
  std::string hostMessage;
  // The host's limit on one file's size was met (a POSIX rlimit): the file, not the disk, had no
  // more room.
  bool fileSizeLimit = false;
};

// Which host file a name or a handle reaches (device and inode on the host): equal identities
// are one file, whatever names reach it. The empty identity (nothing known) is no file's.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

// DOS file-handle services. Names are DOS names as the program forms them (\ or /, drive
// letters, any letter case). Every call returns 0 or a DOS error number (dos_errors.h: 53 file
// not found, 76 path not found, 61 disk full, ...), Read also kNotReadyYet; the caller decides
// what a failure means.
class FileServices {
 public:
  virtual ~FileServices() = default;

  // Opens an existing file for reading; `shareMode` is the DOS open mode (0x00 or 0x40).
  // A directory is not opened.
  virtual int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) = 0;
  // Whether OpenRead would open the file, told without taking anything from it: this one opens
  // and closes it; a service where opening a file can cost it data (a FIFO lets its writer go
  // on) tests such a file without opening it.
  virtual bool CanOpenRead(std::string_view dosName, uint8_t shareMode);
  // Opens the program's standard input for reading, as OpenRead opens a file (its name in
  // failures is "-"). A service without one answers 68.
  virtual int OpenStandardInput(int& handle) {
    (void)handle;
    return error_number::kDeviceUnavailable;
  }
  // Creates the file or cuts an existing one to length 0, for writing. Create and OpenAppend
  // write regular files only: a name that reaches anything else (a FIFO, a socket, a device) is
  // refused as a directory is (75), before anything is written to it.
  virtual int Create(std::string_view dosName, int& handle) = 0;
  // Opens for appending: created when missing; otherwise writing starts at the first Ctrl-Z
  // among the last 128 bytes, else at the end. Nothing is ever cut off. The file is locked
  // against other appenders, without waiting, before where writing starts is found, and stays
  // locked until it is closed (once on the disk) or put back, so two runs appending to one file
  // go one after the other: while another holds it, the answer is kNotReadyYet (no handle is
  // open then), and the caller asks again after a short wait. A file this call created is
  // removed again if it must be put back (PutBackAppend).
  virtual int OpenAppend(std::string_view dosName, int& handle) = 0;
  // Reads up to `capacity` bytes; `count` 0 means the end of the file. A source that is not a
  // regular file is read without blocking: with nothing there yet the answer is kNotReadyYet.
  virtual int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) = 0;
  // Waits until the file `handle`, open for reading, may have bytes again (after its Read
  // answered kNotReadyYet), until one of `wakeUps` (at most kMostWakeUps; kNoWaitable ones are
  // passed over) is ready, or until `milliseconds` have passed (negative: no limit); true when a
  // wake-up is ready, for the caller to take what woke it. `handle` -1 waits for the wake-ups
  // and the time alone; a handle that never keeps a reader waiting (a regular file, one the
  // service does not know) returns at once. This default, for a service with nothing of the
  // host's to wait on, lets a moment pass (kMomentMs, or `milliseconds` where that is shorter)
  // and answers false.
  virtual bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds);
  static constexpr int kMomentMs = 1;
  static constexpr std::size_t kMostWakeUps = 4;
  // Writes through the service's buffer; a full disk is reported here or at Close.
  virtual int Write(int handle, const uint8_t* data, std::size_t count) = 0;
  virtual int Close(int handle) = 0;
  // Closes every open handle; returns the first error met, having closed them all.
  virtual int CloseAll() = 0;
  // DOS disk reset: everything written is on the disk before this returns.
  virtual int CommitAll() = 0;

  // The name and the host's reason of the last call that failed; empty before any failure.
  virtual FileFailure LastFailure() const { return {}; }
  // Puts the file `handle`, opened with OpenAppend, back as it was when opened (its length and
  // the bytes writing started over; one that was not there stays absent), drops what waits in its
  // buffer and closes it, its lock last: a failed run leaves none of its text in a file it appends
  // to. 0 or the first DOS error; 52 for a handle not opened with OpenAppend.
  virtual int PutBackAppend(int handle) = 0;
  // Whether closing the file `handle`, opened with OpenAppend, keeps what was written to it
  // (`keep`, as every such file opens) or puts it back as it was when opened, as PutBackAppend
  // does, whichever call closes it: Close, CloseAll or the service's own end. Lets a file grow
  // that is to be kept only if the run gets so far. 52 for a handle not opened with OpenAppend.
  virtual int KeepAppended(int handle, bool keep) = 0;
  // Keeps what was appended to the file `handle` and closes it, on the disk as it closes: the
  // append commits here, and a kill or a power cut before leaves the file as it was for the
  // next run to find (RecoverAppend). A file that was not there gets its name now; where
  // another run made one of that name meanwhile, the text goes after that file's, under its
  // lock: kNotReadyYet while another holds it (the handle stays open; the caller waits and asks
  // again). A failure puts the file back as it was. 52 for a handle not opened with OpenAppend.
  virtual int CommitAppend(int handle) = 0;
  // Before a file `dosName` is appended to in a run: what an append that a kill or a power cut
  // broke off left of it is undone. The file is put back as it was before that append (`putBack`
  // tells whether it was) and what else such a run left goes. kNotReadyYet while another run
  // appends to it (the caller waits and asks again); a record of an append that is not the
  // file's is refused (75), naming it, and left as it is.
  virtual int RecoverAppend(std::string_view dosName, bool& putBack) = 0;

  // The file a name reaches (looked up as OpenRead does), or an open handle's; the empty
  // identity when there is none or the service cannot tell.
  virtual FileIdentity IdentifyFile(std::string_view dosName) {
    (void)dosName;
    return {};
  }
  virtual FileIdentity IdentifyHandle(int handle) {
    (void)handle;
    return {};
  }
  // The size in bytes of the file open as `handle` now; 0 where it has none to tell (a pipe)
  // or the service cannot tell.
  virtual uint64_t FileSize(int handle) {
    (void)handle;
    return 0;
  }
  // Names the program is about to open (the pages a source will fill), told ahead so that a
  // service can prepare their lookup; nothing is opened or made, and every later call still
  // looks its name up as it stands then. This one does nothing.
  virtual void ExpectNames(const std::vector<std::string>& dosNames) { (void)dosNames; }

  // Scratch space for text that does not fit in memory: a new file that no name reaches,
  // written with Write and read back anywhere with ReadAt. It is no DOS file: CloseAll leaves
  // it open, and Close removes it (what waits in its buffer is dropped). A service without
  // scratch space answers 14 (no room for the text).
  virtual int CreateScratch(int& handle) {
    (void)handle;
    return error_number::kOutOfStringSpace;
  }
  // Reads up to `capacity` bytes of a scratch file from `offset`; `count` 0 means its end.
  virtual int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                     std::size_t& count) {
    (void)handle, (void)offset, (void)buffer, (void)capacity;
    count = 0;
    return error_number::kOutOfStringSpace;
  }
  // Writes `count` bytes of the scratch file from `offset` to the file `handle`, as Write
  // would: a scratch file that ends before them is a device error. This one reads them back
  // (ReadAt) and writes them; a service may have the host copy them without reading them in.
  virtual int AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count);
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_FILE_SERVICES_H_
