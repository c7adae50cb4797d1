// The host primitives over the Win32 file API (file_host.h): wide paths, CreateFileW with every
// sharing right, LockFileEx, FlushFileBuffers, the host's own case-blind lookup, and a reader
// thread for a source that is no disk file.
#ifndef QUIREFOLD_DOS_FILES_WIN32_FILE_HOST_H_
#define QUIREFOLD_DOS_FILES_WIN32_FILE_HOST_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_files/file_host.h"

namespace quirefold {

class Win32FileHost final : public FileHost {
 public:
  // Relative DOS names without a drive, or with the drive `currentDirectory` is on, are taken
  // from `currentDirectory` (a Windows path in the ANSI code page); empty: from the process's
  // current drive and directory.
  explicit Win32FileHost(const std::string& currentDirectory);

  bool LookupFoldsCase() const override { return true; }
  HostError BaseDirectory(bool absolute, char drive, HostPath& directory) override;
  HostPath Join(const HostPath& directory, std::string_view component) const override;
  HostPath Parent(const HostPath& path) const override;
  bool EntryExists(const HostPath& path) override;
  HostError Stat(const HostPath& path, HostFileInfo& info) override;
  // Each name in code page 437; a name with a character it lacks is passed over.
  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override;
  // Nothing: the host's lookup is one per name whatever the directory's size.
  void LookUpAhead(const std::vector<HostPath>&) override {}
  // A directory answers kIsDirectory. A page 68 that another run is removing refuses to be
  // opened for a moment (its deletion is pending until that run's handle closes): asked again a
  // few times before it counts.
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override;
  HostError OpenStandardInput(std::unique_ptr<HostFile>& file) override;
  // Opens and closes the file without starting a reader.
  HostError ProbeRead(const HostPath& path) override;
  HostError Unlink(const HostPath& path) override;
  // The file system keeps names without being asked: nothing to do.
  HostError SyncDirectory(const HostPath&) override { return {}; }
  // Windows flushes one file at a time: nothing to do for a whole file system.
  HostError SyncFileSystem(const HostPath&) override { return {}; }
  // A hidden file that Windows removes when its handle goes (FILE_FLAG_DELETE_ON_CLOSE), on
  // every way the program ends.
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override;
  HostPath TemporaryDirectory() override;
  // Waits on the source's reader and the wake-ups (handles that turn signalled).
  bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps, int milliseconds) override;
  // One after the other.
  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override;
  // FormatMessageW's, in the console's output code page.
  std::string Words(const HostError& error) const override;
  HostError ErrorFor(RuleFinding finding) const override;

 private:
  std::wstring currentDirectory_;  // full; empty: the process's
  uint32_t scratchNames_ = 0;      // scratch files made, for the next one's name
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_FILE_HOST_H_
