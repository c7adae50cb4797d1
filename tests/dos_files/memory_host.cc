/*
 * Serves file calls from maps in memory and keeps a log of the operations. An open file holds
 * little more than an inode number and a position; bytes, names and locks are reached through its
 * host. A host call that alters the disk builds a DiskOp and hands it to Record, which applies it
 * and then appends it, so disk and log stay in step. Syncs take the same path but change nothing
 * in the maps. EmptyDisk and PutFile prepare a disk without logging, while FileOf and OpText help
 * a test to inspect the outcome.
 */
#include "dos_files/memory_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quirefold::testing {

namespace {

// Files and directories report this same device, so the inode number alone tells one identity from
// another.
constexpr uint64_t kDevice = 7;
// Directories are no inodes of the disk: their identities come from here.
constexpr uint64_t kFirstDirectoryInode = 1;

// errno's numbers, so that the failures read as a POSIX host's.
constexpr int kNoEntry = 2;
constexpr int kIoError = 5;
constexpr int kBadDescriptor = 9;
constexpr int kEntryExists = 17;
constexpr int kNotDirectory = 20;
constexpr int kIsDirectory = 21;
// This is Linux's number for EAGAIN; macOS and the BSDs use 35.
constexpr int kWouldBlock = 11;

// Pairs the portable kind with an errno number. Success is the default HostError, returned as {}
// throughout.
HostError Fails(HostFailure kind, int code) {
  return HostError{kind, code};
}

// An operation on a file (`inode`), or on the whole disk.
DiskOp FileOp(DiskOp::Kind kind, uint64_t inode, uint64_t offset = 0,
              std::vector<uint8_t> bytes = {}) {
  DiskOp op;
  op.kind = kind;
  op.inode = inode;
  op.offset = offset;
  op.bytes = std::move(bytes);
  return op;
}

// An operation on the names of `directory`.
DiskOp NameOp(DiskOp::Kind kind, const HostPath& directory, std::string name, uint64_t inode = 0,
              std::string to = {}) {
  DiskOp op;
  op.kind = kind;
  op.directory = directory;
  op.name = std::move(name);
  op.inode = inode;
  op.to = std::move(to);
  return op;
}

// MemoryFile needs only a reference to the host here. Its methods that call into the host are
// defined after MemoryHost, where that class is complete.
class MemoryHost;

// One open handle on an inode. Several handles may share an inode: they see the same bytes at
// once, but each has its own position and competes for the lock. The host must outlive the handle,
// since even the destructor calls it.
class MemoryFile final : public HostFile {
 public:
  MemoryFile(MemoryHost& host, uint64_t inode) : host_(host), inode_(inode) {}
  ~MemoryFile() override;

  uint64_t Inode() const { return inode_; }

  HostError Close() override;
  HostError Describe(HostFileInfo& info) override;
  HostError Read(uint8_t* into, std::size_t capacity, std::size_t& count) override {
    const HostError error = ReadAt(position_, into, capacity, count);
    // ReadAt sets count to 0 before anything can fail, so a failed read leaves the position where
    // it was.
    position_ += count;
    return error;
  }
  HostError ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                   std::size_t& count) override;
  HostError WriteGathered(std::span<const std::span<const uint8_t>> pieces) override {
    // The pieces are joined first so that they reach the log as a single write. Recording them one
    // by one would add crash points between the pieces.
    std::vector<uint8_t> bytes;
    for (const std::span<const uint8_t> piece : pieces) {
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    const HostError error = WriteAt(position_, bytes);
    if (!error.Failed()) position_ += bytes.size();
    return error;
  }
  HostError WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
  HostError Seek(uint64_t offset) override {
    // No bound is checked: a position past the end reads as end of file, and a write there fills
    // the gap with zeros.
    position_ = offset;
    return {};
  }
  HostError Truncate(uint64_t length) override;
  HostError CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                     std::size_t& copied) override;
  void StartWriteback() override {}
  HostError Sync() override;
  HostError TryLock() override;
  void Unlock() override;

 private:
  MemoryHost& host_;
  uint64_t inode_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

// Holds the state that the handles share: the disk, the log and the lock table. It has no
// synchronization of its own, so calls must come from one thread at a time.
class MemoryHost final : public FileHost {
 public:
  MemoryHost(Disk& disk, std::vector<DiskOp>& log, MemoryHostOptions options)
      : disk_(disk), log_(log), options_(options) {}

  // --- What the files ask of their host.
  DiskFile& FileAt(uint64_t inode) { return disk_.files.at(inode); }
  void Record(DiskOp op) {
    // Applying comes first because the next line moves the operation, with its bytes, into the
    // log.
    Apply(op);
    log_.push_back(std::move(op));
  }
  HostError SyncFile(uint64_t inode) {
    // The planted fault reports success yet leaves no kSync in the log, so whoever reads the log
    // sees the file as never synced at this point.
    if (options_.fault == PlantedFault::kNoSyncBesideUndoRecord && BesideUndoRecord(inode)) {
      return {};
    }
    Record(FileOp(DiskOp::Kind::kSync, inode));
    return {};
  }
  HostError Lock(const MemoryFile& file) {
    // emplace leaves an existing entry alone and returns it. A handle that locks twice therefore
    // succeeds, while a second handle on the same inode is told it would block.
    auto [at, made] = locks_.emplace(file.Inode(), &file);
    if (!made && at->second != &file) return Fails(HostFailure::kWouldBlock, kWouldBlock);
    return {};
  }
  void Unlock(const MemoryFile& file) {
    const auto at = locks_.find(file.Inode());
    // Only the holder's entry is erased. Closing another handle on the same inode must not free a
    // lock it never had.
    if (at != locks_.end() && at->second == &file) locks_.erase(at);
  }

  // --- Names.
  bool LookupFoldsCase() const override { return false; }
  HostError BaseDirectory(bool absolute, char, HostPath& directory) override {
    // The drive letter is ignored: there is one tree, with one current directory.
    directory = absolute ? "/" : std::string(kMemoryCurrentDirectory);
    return {};
  }
  HostPath Join(const HostPath& directory, std::string_view component) const override {
    // Keeps the root from gaining a double slash: "/" and "tmp" give "/tmp", while "/pages" and
    // "A" give "/pages/A". Directories are looked up by exact text, so "//tmp" would not be found.
    if (directory.ends_with('/')) return directory + std::string(component);
    return directory + "/" + std::string(component);
  }
  HostPath Parent(const HostPath& path) const override {
    const std::size_t slash = path.rfind('/');
    // "/pages/A" gives "/pages" and "/tmp" gives "/". A path without a slash gives ".", which
    // EmptyDisk does not create, so lookups of such a path find nothing.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  // Entries are found by their own names.
  std::string StoredName(const HostPath&, std::string_view asLookedUp) override {
    return std::string(asLookedUp);
  }

  bool EntryExists(const HostPath& path) override {
    return disk_.directories.contains(path) || Entry(path).has_value();
  }
  HostError Stat(const HostPath& path, HostFileInfo& info) override {
    if (const auto directory = disk_.directories.find(path); directory != disk_.directories.end()) {
      // The place in the sorted map serves as identity: for EmptyDisk's directories, "/" is 1,
      // "/pages" 2 and "/tmp" 3. These stay below the file inodes, which start at 10, and hold as
      // long as no directory is added.
      const auto index = static_cast<uint64_t>(std::distance(disk_.directories.begin(), directory));
      info = HostFileInfo{HostFileKind::kDirectory, {kDevice, kFirstDirectoryInode + index}, 0, 0};
      return {};
    }
    if (!disk_.directories.contains(Parent(path))) {
      return Fails(HostFailure::kPathNotFound, kNotDirectory);
    }
    const std::optional<uint64_t> inode = Entry(path);
    if (!inode) return Fails(HostFailure::kNotFound, kNoEntry);
    info = InfoOf(*inode);
    return {};
  }
  HostError ListDirectory(const HostPath& directory,
                          const std::function<void(std::string_view name)>& each) override {
    const auto entries = disk_.directories.find(directory);
    if (entries == disk_.directories.end()) return Fails(HostFailure::kNotFound, kNoEntry);
    // The names are copied before the first call, so that the callback may unlink or create
    // entries without upsetting the iteration.
    std::vector<std::string> names;
    for (const auto& entry : entries->second) names.push_back(entry.first);
    for (const std::string& name : names) each(name);
    return {};
  }
  void LookUpAhead(const std::vector<HostPath>&) override {}

  // --- Files.
  HostError Open(const HostPath& path, HostOpen how, std::unique_ptr<HostFile>& file) override {
    if (disk_.directories.contains(path)) return Fails(HostFailure::kIsDirectory, kIsDirectory);
    const HostPath directory = Parent(path);
    if (!disk_.directories.contains(directory)) {
      return Fails(HostFailure::kPathNotFound, kNotDirectory);
    }
    std::optional<uint64_t> inode = Entry(path);
    // The modes outside this list need an existing file. Of those in it, kWriteTruncate also
    // accepts an existing one and empties it; the other two refuse it.
    const bool creates = how == HostOpen::kWriteTruncate || how == HostOpen::kReadWriteNew ||
                         how == HostOpen::kCreateOwn;
    const bool mustBeNew = how == HostOpen::kReadWriteNew || how == HostOpen::kCreateOwn;
    if (inode && mustBeNew) return Fails(HostFailure::kExists, kEntryExists);
    if (!inode && !creates) return Fails(HostFailure::kNotFound, kNoEntry);
    if (!inode) {
      // The inode is logged before the name that leads to it, so a replay never meets a name whose
      // inode does not exist.
      inode = MakeInode();
      Record(NameOp(DiskOp::Kind::kName, directory, NameIn(path), *inode));
      if (how == HostOpen::kCreateOwn) ownFileMade_ = true;
    } else if (how == HostOpen::kWriteTruncate) {
      Record(FileOp(DiskOp::Kind::kTruncate, *inode, 0));
    }
    file = std::make_unique<MemoryFile>(*this, *inode);
    return {};
  }
  HostError OpenStandardInput(std::unique_ptr<HostFile>&) override {
    return Fails(HostFailure::kBadHandle, kBadDescriptor);
  }
  HostError ProbeRead(const HostPath& path) override {
    if (disk_.directories.contains(path)) return Fails(HostFailure::kIsDirectory, kIsDirectory);
    // A missing directory also ends up as kNotFound here, whereas Open reports it as
    // kPathNotFound.
    return Entry(path) ? HostError{} : Fails(HostFailure::kNotFound, kNoEntry);
  }
  HostError Unlink(const HostPath& path) override {
    // Directories are not entries of their parent in these maps, so unlinking one fails as not
    // found.
    if (!Entry(path)) return Fails(HostFailure::kNotFound, kNoEntry);
    const HostPath directory = Parent(path);
    // Only the name goes. The inode and its bytes stay in the disk's files, so handles still open
    // on it keep working.
    Record(NameOp(DiskOp::Kind::kUnname, directory, NameIn(path)));
    return {};
  }
  HostError SyncDirectory(const HostPath& directory) override {
    if (!disk_.directories.contains(directory)) return {};
    // Worked out before the flag is cleared below. The fault thus swallows just the first
    // directory sync after a kCreateOwn file, and later ones are recorded until another such file
    // is made. The flag is one for the whole host, whichever directory is synced.
    const bool skipped =
        options_.fault == PlantedFault::kNoDirectorySyncAfterOwnFile && ownFileMade_;
    ownFileMade_ = false;
    if (!skipped) Record(NameOp(DiskOp::Kind::kSyncDirectory, directory, {}));
    return {};
  }
  HostError SyncFileSystem(const HostPath&) override {
    Record(FileOp(DiskOp::Kind::kSyncAll, 0));
    return {};
  }
  HostError MakeScratch(const HostPath& directory, std::unique_ptr<HostFile>& file) override {
    if (!disk_.directories.contains(directory)) return Fails(HostFailure::kNotFound, kNoEntry);
    // The inode never gets a name from this call; only the handle leads to it.
    file = std::make_unique<MemoryFile>(*this, MakeInode());
    return {};
  }
  HostPath TemporaryDirectory() override { return "/tmp"; }
  HostError MakeUnnamed(const HostPath& directory, std::string_view stem,
                        std::unique_ptr<HostFile>& file, HostPath& temporary) override {
    // An empty path tells GiveName that the file has no temporary name, so it must be cleared even
    // when the call fails.
    temporary.clear();
    if (!disk_.directories.contains(directory)) return Fails(HostFailure::kNotFound, kNoEntry);
    const uint64_t inode = MakeInode();
    auto made = std::make_unique<MemoryFile>(*this, inode);
    if (options_.unnamed != MemoryHostOptions::Unnamed::kNameless) {
      char suffix[8];
      // Six digits, counted from 1: for the stem "PAGE" the first name is ".PAGE.000001".
      // RemoveStaleUnnamed relies on exactly this length when it looks for leftovers.
      std::snprintf(suffix, sizeof suffix, "%06u", static_cast<unsigned>(++temporaries_));
      const std::string name = TemporaryPrefix(stem) + suffix;
      Record(NameOp(DiskOp::Kind::kName, directory, name, inode));
      temporary = Join(directory, name);
      made->TryLock();  // its run holds it while it lives, as the POSIX host's does
    }
    file = std::move(made);
    return {};
  }
  HostError GiveName(HostFile& file, const HostPath& temporary, const HostPath& path) override {
    if (options_.madeBeforeNaming) {
      // The other run's file takes the very name asked for, so the check below then fails with
      // kExists. The option is reset so that a second attempt, under another name, can succeed.
      MakeOtherRunsFile(path, *options_.madeBeforeNaming);
      options_.madeBeforeNaming.reset();
    }
    if (Entry(path)) return Fails(HostFailure::kExists, kEntryExists);
    const HostPath directory = Parent(path);
    // The cast is unchecked: the file must be one that a memory host made.
    const uint64_t inode = static_cast<MemoryFile&>(file).Inode();
    if (temporary.empty()) {
      Record(NameOp(DiskOp::Kind::kName, directory, NameIn(path), inode));
    } else if (options_.unnamed == MemoryHostOptions::Unnamed::kTemporaryRenamed) {
      // A single operation, so no logged state has both names or neither. The temporary is looked
      // up in the directory of path, so both must lie in the same one.
      Record(NameOp(DiskOp::Kind::kRename, directory, NameIn(temporary), 0, NameIn(path)));
    } else {
      // The new name is added before the temporary is removed, so the file always has a name. A
      // crash between the two leaves both, and the temporary is then a leftover for
      // RemoveStaleUnnamed.
      Record(NameOp(DiskOp::Kind::kName, directory, NameIn(path), inode));
      Record(NameOp(DiskOp::Kind::kUnname, directory, NameIn(temporary)));
    }
    return {};
  }
  void RemoveStaleUnnamed(const HostPath& directory, std::string_view stem) override {
    const auto entries = disk_.directories.find(directory);
    if (entries == disk_.directories.end()) return;
    const std::string prefix = TemporaryPrefix(stem);
    // Gathered first because Unlink erases from the very map being walked.
    std::vector<std::string> stale;
    for (const auto& [name, inode] : entries->second) {
      // An unlocked inode means that no handle of this host holds the temporary. Locks live in the
      // host and not on the disk, so a new host over the same disk sees earlier temporaries as
      // stale. The six last characters are not checked to be digits.
      if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && !locks_.contains(inode)) {
        stale.push_back(name);
      }
    }
    for (const std::string& name : stale) Unlink(Join(directory, name));
  }
  bool WaitReadable(HostFile*, std::span<const Waitable>, int) override { return false; }
  void SideBySide(std::size_t count, const std::function<void(std::size_t)>& work) override {
    // Runs the work in index order on the calling thread, which gives the log the same order on
    // every run.
    for (std::size_t i = 0; i < count; ++i) work(i);
  }

  // --- Failures.
  std::string Words(const HostError& error) const override {
    return "memory host error " + std::to_string(error.code);
  }
  HostError ErrorFor(RuleFinding finding) const override {
    switch (finding) {
      case RuleFinding::kNoSuchFile:
      case RuleFinding::kNoSuchDirectory: return Fails(HostFailure::kNotFound, kNoEntry);
      case RuleFinding::kNotADirectory: return Fails(HostFailure::kPathNotFound, kNotDirectory);
      case RuleFinding::kIsADirectory: return Fails(HostFailure::kIsDirectory, kIsDirectory);
    }
    // Reached only by a finding outside the cases above.
    return Fails(HostFailure::kIoError, kIoError);
  }

  HostFileInfo InfoOf(uint64_t inode) const {
    const DiskFile& file = disk_.files.at(inode);
    return HostFileInfo{
        HostFileKind::kRegular, {kDevice, inode}, file.bytes.size(), file.birthTime};
  }

 private:
  static std::string TemporaryPrefix(std::string_view stem) {
    return "." + std::string(stem) + ".";
  }
  std::string NameIn(const HostPath& path) const {
    const HostPath directory = Parent(path);
    // Skips the directory and its slash: "/pages/A.TXT" has the directory "/pages", so the name
    // starts at 6 + 1 = 7. For "/A" the directory "/" already is the slash, and the name starts at
    // 1.
    return path.substr(directory.size() + (directory.ends_with('/') ? 0 : 1));
  }
  // Finds a file's inode by path, or nothing when either the directory or the name is missing.
  // Callers that must tell these apart check the directory themselves.
  std::optional<uint64_t> Entry(const HostPath& path) const {
    const auto entries = disk_.directories.find(Parent(path));
    if (entries == disk_.directories.end()) return std::nullopt;
    const auto entry = entries->second.find(NameIn(path));
    if (entry == entries->second.end()) return std::nullopt;
    return entry->second;
  }
  uint64_t MakeInode() {
    // The counter is only read here; Apply moves it on when it handles kMake. On a fresh disk the
    // first file gets inode 10 and birth time 1000, leaving 11 and 1001 for the next.
    const uint64_t inode = disk_.nextInode;
    DiskOp made = FileOp(DiskOp::Kind::kMake, inode);
    made.birthTime = disk_.nextBirthTime;
    Record(std::move(made));
    return inode;
  }
  // A name of the file has a sibling with the same stem and the extension .UND.
  bool BesideUndoRecord(uint64_t inode) const {
    for (const auto& [directory, entries] : disk_.directories) {
      for (const auto& [name, reached] : entries) {
        if (reached != inode) continue;
        // The stem ends at the first dot. "A.TXT" counts as beside an undo record when "A.UND" is
        // in the same directory, but "A.UND" itself does not, so its own syncs are kept. The
        // comparison is case-sensitive.
        const std::string stem = name.substr(0, name.find('.'));
        if (entries.contains(stem + ".UND") && name != stem + ".UND") return true;
      }
    }
    return false;
  }
  void Apply(const DiskOp& op);
  // A file another run wrote and kept as this program keeps a new page: written where no name
  // reaches it and on the disk, then named, and its name on the disk.
  void MakeOtherRunsFile(const HostPath& path, const std::string& bytes) {
    const uint64_t inode = MakeInode();
    const HostPath directory = Parent(path);
    Record(
        FileOp(DiskOp::Kind::kWrite, inode, 0, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    Record(FileOp(DiskOp::Kind::kSync, inode));
    Record(NameOp(DiskOp::Kind::kName, directory, NameIn(path), inode));
    Record(NameOp(DiskOp::Kind::kSyncDirectory, directory, {}));
  }

  Disk& disk_;
  std::vector<DiskOp>& log_;
  // A copy of the caller's options, so using up madeBeforeNaming changes only this host.
  MemoryHostOptions options_;
  // The handle that holds each locked inode. The pointers are not owned; Close and the destructor
  // of a handle remove its entry before it can dangle.
  std::map<uint64_t, const MemoryFile*> locks_;
  unsigned temporaries_ = 0;
  bool ownFileMade_ = false;  // a file was made with kCreateOwn since the last directory sync
};

void MemoryHost::Apply(const DiskOp& op) {
  switch (op.kind) {
    case DiskOp::Kind::kMake:
      disk_.files[op.inode] = DiskFile{{}, op.birthTime};
      // The counters move past the operation's own numbers instead of just adding one, so they
      // never fall back and never hand out a number already used by a kMake.
      disk_.nextInode = std::max(disk_.nextInode, op.inode + 1);
      disk_.nextBirthTime = std::max(disk_.nextBirthTime, op.birthTime + 1);
      break;
    case DiskOp::Kind::kName: disk_.directories[op.directory][op.name] = op.inode; break;
    case DiskOp::Kind::kUnname: disk_.directories[op.directory].erase(op.name); break;
    case DiskOp::Kind::kRename: {
      auto& entries = disk_.directories[op.directory];
      // The target is replaced without a check here; GiveName has already refused a name that
      // exists.
      entries[op.to] = entries.at(op.name);
      entries.erase(op.name);
      break;
    }
    case DiskOp::Kind::kWrite: {
      std::vector<uint8_t>& bytes = disk_.files.at(op.inode).bytes;
      // Grows the file when the write ends past it, and resize fills any gap with zeros: 3 bytes
      // at offset 5 of a 2-byte file make 8 bytes, with 2 to 4 zero. A write inside the file never
      // shortens it.
      if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
      std::copy(op.bytes.begin(), op.bytes.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
      break;
    }
    case DiskOp::Kind::kTruncate: disk_.files.at(op.inode).bytes.resize(op.offset); break;
    // The maps show what running code sees, synced or not. A sync matters only through its place
    // in the log.
    case DiskOp::Kind::kSync:
    case DiskOp::Kind::kSyncDirectory:
    case DiskOp::Kind::kSyncAll: break;
  }
}

MemoryFile::~MemoryFile() {
  // A handle dropped without Close still gives up its lock. After Close this finds nothing of its
  // own to release.
  host_.Unlock(*this);
}

// Closing twice succeeds, unlike reading, writing, describing, syncing or locking after a close,
// which fail with kBadHandle.
HostError MemoryFile::Close() {
  host_.Unlock(*this);
  closed_ = true;
  return {};
}

HostError MemoryFile::Describe(HostFileInfo& info) {
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  info = host_.InfoOf(inode_);
  return {};
}

HostError MemoryFile::ReadAt(uint64_t offset, uint8_t* into, std::size_t capacity,
                             std::size_t& count) {
  count = 0;
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  const std::vector<uint8_t>& bytes = host_.FileAt(inode_).bytes;
  // End of file is a success with a count of 0. The check also keeps the subtraction below from
  // wrapping around.
  if (offset >= bytes.size()) return {};
  // For a 10-byte file read at offset 8 with a capacity of 4, this is min(4, 2) = 2.
  count = static_cast<std::size_t>(std::min<uint64_t>(capacity, bytes.size() - offset));
  std::memcpy(into, bytes.data() + offset, count);
  return {};
}

HostError MemoryFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  // An empty write adds nothing to the log and does not grow the file, even when its offset lies
  // past the end.
  if (bytes.empty()) return {};
  host_.Record(FileOp(DiskOp::Kind::kWrite, inode_, offset,
                      std::vector<uint8_t>(bytes.begin(), bytes.end())));
  return {};
}

HostError MemoryFile::Truncate(uint64_t length) {
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  host_.Record(FileOp(DiskOp::Kind::kTruncate, inode_, length));
  return {};
}

HostError MemoryFile::CopyFrom(HostFile& from, uint64_t offset, std::size_t count,
                               std::size_t& copied) {
  copied = 0;
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  std::vector<uint8_t> bytes(count);
  if (HostError error = from.ReadAt(offset, bytes.data(), count, copied); error.Failed()) {
    return error;
  }
  // The source may end before count bytes, and only what was read is written. With nothing read,
  // WriteAt records nothing and the position stays.
  bytes.resize(copied);
  const HostError error = WriteAt(position_, bytes);
  if (!error.Failed()) position_ += copied;
  return error;
}

HostError MemoryFile::Sync() {
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  return host_.SyncFile(inode_);
}

HostError MemoryFile::TryLock() {
  if (closed_) return Fails(HostFailure::kBadHandle, kBadDescriptor);
  return host_.Lock(*this);
}

void MemoryFile::Unlock() {
  host_.Unlock(*this);
}

}  // namespace

Disk EmptyDisk() {
  Disk disk;
  // operator[] creates the entry, with no names in it. Most calls refuse a directory that has no
  // entry here.
  disk.directories["/"];
  disk.directories[std::string(kMemoryCurrentDirectory)];
  disk.directories["/tmp"];
  return disk;
}

// Changes the disk directly, so a log never shows the file being made; it belongs to the state
// from which a log starts.
void PutFile(Disk& disk, std::string_view name, std::string_view bytes) {
  auto& entries = disk.directories[std::string(kMemoryCurrentDirectory)];
  uint64_t inode;
  if (const auto entry = entries.find(std::string(name)); entry != entries.end()) {
    // A replaced file keeps its inode and birth time, and only its bytes change.
    inode = entry->second;
  } else {
    inode = disk.nextInode++;
    entries[std::string(name)] = inode;
    disk.files[inode].birthTime = disk.nextBirthTime++;
  }
  disk.files[inode].bytes.assign(bytes.begin(), bytes.end());
}

std::optional<std::string> FileOf(const Disk& disk, std::string_view name) {
  // at throws when the disk lacks the current directory, so the disk should come from EmptyDisk or
  // have had a file put on it.
  const auto& entries = disk.directories.at(std::string(kMemoryCurrentDirectory));
  const auto entry = entries.find(std::string(name));
  if (entry == entries.end()) return std::nullopt;
  const std::vector<uint8_t>& bytes = disk.files.at(entry->second).bytes;
  return std::string(bytes.begin(), bytes.end());
}

std::string OpText(const DiskOp& op, std::string_view fileName) {
  // Used for writes, truncations and file syncs, as in "write 3 bytes at 5 of inode 12".
  // Operations on names print their own names instead.
  const std::string file =
      fileName.empty() ? "inode " + std::to_string(op.inode) : std::string(fileName);
  switch (op.kind) {
    case DiskOp::Kind::kMake: return "make inode " + std::to_string(op.inode);
    case DiskOp::Kind::kName:
      return "name " + op.name + " (inode " + std::to_string(op.inode) + ")";
    case DiskOp::Kind::kUnname: return "remove the name " + op.name;
    case DiskOp::Kind::kRename: return "rename " + op.name + " to " + op.to;
    case DiskOp::Kind::kWrite:
      return "write " + std::to_string(op.bytes.size()) + " bytes at " + std::to_string(op.offset) +
             " of " + file;
    case DiskOp::Kind::kTruncate: return "truncate " + file + " to " + std::to_string(op.offset);
    case DiskOp::Kind::kSync: return "sync " + file;
    case DiskOp::Kind::kSyncDirectory: return "sync the directory " + op.directory;
    case DiskOp::Kind::kSyncAll: return "sync everything";
  }
  return "?";
}

std::unique_ptr<FileHost> MakeMemoryHost(Disk& disk, std::vector<DiskOp>& log,
                                         MemoryHostOptions options) {
  return std::make_unique<MemoryHost>(disk, log, options);
}

}  // namespace quirefold::testing
