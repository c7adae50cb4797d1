// The DOS file services, written once over a host of primitives (file_host.h): every rule of the
// program's files is here, the same on every host.
//
// - Names: \ and / separate, a drive letter before the name, each component looked up exactly
//   first, else as the first name in byte order that matches without regard to case (where the
//   host keeps case apart). A file created gets its name in upper case unless a case variant is
//   there (which is then the file written). Create and OpenAppend refuse names outside the DOS
//   rules with 64.
// - Handles from 5 up, each with a buffer of its own: small reads are served from a read-ahead
//   buffer and small writes gathered, never a host call per byte; a long write goes to the host
//   with what waits in the buffer in one call.
// - A write target that is the same file (by identity) as a file open for reading is refused
//   with 55; only a regular file is written: anything else is refused (75, "not a regular file")
//   before it is written to.
// - The append: the file is locked against other appenders, without waiting, before where
//   writing starts is found (the first Ctrl-Z among its last 128 bytes, else its end); while
//   another run holds it the answer is kNotReadyYet. Once locked, its name must still lead to it
//   (else it is opened again). It stays locked until it is closed, on the disk before the lock
//   goes, or put back as it was: its length and the bytes writing started over, and one this run
//   made removed, under the lock.
// - Written data reaches the host at the latest at Close, and Close keeps no host file of a
//   page: CommitAll puts every file written since the last commit on the disk, side by side, then
//   the directories of the files made.
// - Scratch files live in the current directory, or the host's temporary directory when that
//   refuses one, and no name reaches them.
// - LastFailure keeps the name, the host's error and its words, or the rule's reason, of the
//   last call that failed.
#ifndef QUIREFOLD_DOS_FILES_DOS_FILES_H_
#define QUIREFOLD_DOS_FILES_DOS_FILES_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/file_host.h"
#include "dos_files/file_services.h"

namespace quirefold {

class DosFiles : public FileServices {
 public:
  explicit DosFiles(std::unique_ptr<FileHost> host);
  ~DosFiles() override;
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // A FIFO is opened without waiting for its writer: its reads answer kNotReadyYet until a
  // writer has come and written, and the end only once every writer has gone.
  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  // Nothing is taken from the file: a FIFO or a device is not opened.
  bool CanOpenRead(std::string_view dosName, uint8_t shareMode) override;
  int OpenStandardInput(int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  bool WaitForBytes(int handle, std::span<const Waitable> wakeUps, int milliseconds) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;
  FileFailure LastFailure() const override;
  int KeepAppended(int handle, bool keep) override;
  int CommitAppend(int handle) override;
  int PutBackAppend(int handle) override;
  int RecoverAppend(std::string_view dosName, bool& putBack) override;
  FileIdentity IdentifyFile(std::string_view dosName) override;
  std::string StoredName(std::string_view dosName) override;
  FileIdentity IdentifyHandle(int handle) override;
  bool IsConsole(int handle) override;
  uint64_t FileSize(int handle) override;
  // Where the names' directory is large, so that their case variants are looked up one by one,
  // every variant is looked up now, side by side: each lookup that finds nothing costs the host
  // a search of the directory, and its answer then stays at hand for the name's own lookup.
  void ExpectNames(const std::vector<std::string>& dosNames) override;
  int CreateScratch(int& handle) override;
  int ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
             std::size_t& count) override;
  // The host copies the bytes where it can; else they are read and written.
  int AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) override;

 protected:
  FileHost& Host() { return *host_; }

 private:
  struct State;
  std::unique_ptr<FileHost> host_;
  std::unique_ptr<State> state_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_DOS_FILES_H_
