// A host of primitives (file_host.h) that hands every call on to a real one: the base of a
// test's host that changes a few answers and leaves the rest as they are. The DOS file rules run
// over it as over any host (DosFiles), so that a test sees what they make of an answer that the
// real host gives only somewhere else (another system, wine).
#ifndef QUIREFOLD_TESTS_DOS_FILES_FORWARDING_HOST_H_
#define QUIREFOLD_TESTS_DOS_FILES_FORWARDING_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos_files/file_host.h"

namespace quirefold::testing {

// An open file that hands every call on to `real`, which it owns.
class ForwardingFile : public HostFile {
 public:
  explicit ForwardingFile(std::unique_ptr<HostFile> real) : real_(std::move(real)) {}

  HostError Close() override { return real_->Close(); }
  HostError Describe(HostFileInfo& info) override { return real_->Describe(info); }
  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override {
    return real_->Read(into, capacity, count);
  }
  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override {
    return real_->ReadAt(offset, into, capacity, count);
  }
  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    return real_->WriteGathered(pieces);
  }
  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    return real_->WriteAt(offset, bytes);
  }
  HostError Seek(uint64_t offset) override { return real_->Seek(offset); }
  HostError Truncate(uint64_t length) override { return real_->Truncate(length); }
  // Another file is forwarded too: the real one copies from the real one behind it.
  HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                     std::size_t& copied) override {
    auto* forwarded = dynamic_cast<ForwardingFile*>(&from);
    return real_->CopyFrom(forwarded != nullptr ? *forwarded->real_ : from, offset, count, copied);
  }
  void StartWriteback() override { real_->StartWriteback(); }
  HostError Sync() override { return real_->Sync(); }
  HostError TryLock() override { return real_->TryLock(); }
  void Unlock() override { real_->Unlock(); }

 protected:
  HostFile& Real() { return *real_; }

 private:
  std::unique_ptr<HostFile> real_;
};

// A host that hands every call on to `real`, which it owns. Files it opens are the real host's
// as they are; a test's host wraps those it changes in a ForwardingFile of its own, and keeps a
// wrapped file from the real host's calls that take one of its own files (WaitReadable,
// GiveName), which look behind it.
class ForwardingHost : public FileHost {
 public:
  explicit ForwardingHost(std::unique_ptr<FileHost> real) : real_(std::move(real)) {}

  bool LookupFoldsCase() const override { return real_->LookupFoldsCase(); }
  HostError BaseDirectory(bool absolute, char drive, HostPath& directory) override {
    return real_->BaseDirectory(absolute, drive, directory);
  }
  HostPath Join(const HostPath& directory, std::string_view component) const override {
    return real_->Join(directory, component);
  }
  HostPath Parent(const HostPath& path) const override { return real_->Parent(path); }
  std::string StoredName(const HostPath& path, std::string_view asLookedUp) override {
    return real_->StoredName(path, asLookedUp);
  }
  bool EntryExists(const HostPath& path) override { return real_->EntryExists(path); }
  HostError Stat(const HostPath& path, HostFileInfo& info) override {
    return real_->Stat(path, info);
  }
  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override {
    return real_->ListDirectory(directory, each);
  }
  void LookUpAhead(const std::vector<HostPath>& paths) override { real_->LookUpAhead(paths); }
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override {
    return real_->Open(path, how, file);
  }
  HostError OpenStandardInput(std::unique_ptr<HostFile>& file) override {
    return real_->OpenStandardInput(file);
  }
  HostError ProbeRead(const HostPath& path) override { return real_->ProbeRead(path); }
  HostError Unlink(const HostPath& path) override { return real_->Unlink(path); }
  HostError SyncDirectory(const HostPath& directory) override {
    return real_->SyncDirectory(directory);
  }
  HostError SyncFileSystem(const HostPath& path) override { return real_->SyncFileSystem(path); }
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override {
    return real_->MakeScratch(directory, file);
  }
  HostPath TemporaryDirectory() override { return real_->TemporaryDirectory(); }
  HostError MakeUnnamed(const HostPath& directory, std::string_view stem,
                        std::unique_ptr<HostFile>& file, HostPath& temporary) override {
    return real_->MakeUnnamed(directory, stem, file, temporary);
  }
  HostError GiveName(HostFile& file, const HostPath& temporary, const HostPath& path) override {
    return real_->GiveName(file, temporary, path);
  }
  void RemoveStaleUnnamed(const HostPath& directory, std::string_view stem) override {
    real_->RemoveStaleUnnamed(directory, stem);
  }
  bool WaitReadable(HostFile* file, std::span<const Waitable> wakeUps, int milliseconds) override {
    return real_->WaitReadable(file, wakeUps, milliseconds);
  }
  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override {
    real_->SideBySide(count, work);
  }
  std::string Words(const HostError& error) const override { return real_->Words(error); }
  HostError ErrorFor(RuleFinding finding) const override { return real_->ErrorFor(finding); }

 private:
  std::unique_ptr<FileHost> real_;
};

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_DOS_FILES_FORWARDING_HOST_H_
