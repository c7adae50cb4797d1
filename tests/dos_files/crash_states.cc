#include "dos_files/crash_states.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quirefold::testing {

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::map<std::string, uint64_t>;

// A file as the replay has it: on the disk as of its last sync, as the run left it, and the
// changes between (writes and truncates, in order).
struct ReplayFile {
  Bytes durable;
  Bytes current;
  std::vector<const DiskOp*> pending;
  uint64_t birthTime = 0;
};

struct ReplayDirectory {
  Entries synced;
  Entries current;
  std::vector<const DiskOp*> pending;  // name changes since its last sync
};

void ApplyData(Bytes& bytes, const DiskOp& op) {
  if (op.kind == DiskOp::Kind::kTruncate) {
    bytes.resize(op.offset);
    return;
  }
  if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
  std::copy(op.bytes.begin(), op.bytes.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(op.offset));
}

void ApplyName(Entries& entries, const DiskOp& op) {
  switch (op.kind) {
    case DiskOp::Kind::kName: entries[op.name] = op.inode; break;
    case DiskOp::Kind::kUnname: entries.erase(op.name); break;
    case DiskOp::Kind::kRename:
      if (const auto from = entries.find(op.name); from != entries.end()) {
        const uint64_t inode = from->second;
        entries.erase(from);
        entries[op.to] = inode;
      }
      break;
    default: break;
  }
}

// A change of a file or of a directory is one the state may or may not hold.
struct Replay {
  std::map<uint64_t, ReplayFile> files;
  std::map<HostPath, ReplayDirectory> directories;
  uint64_t nextInode = 0;
  uint64_t nextBirthTime = 0;

  explicit Replay(const Disk& disk) : nextInode(disk.nextInode), nextBirthTime(disk.nextBirthTime) {
    for (const auto& [inode, file] : disk.files) {
      files[inode] = ReplayFile{file.bytes, file.bytes, {}, file.birthTime};
    }
    for (const auto& [path, entries] : disk.directories) {
      directories[path] = ReplayDirectory{entries, entries, {}};
    }
  }

  void Apply(const DiskOp& op) {
    switch (op.kind) {
      case DiskOp::Kind::kMake:
        files[op.inode] = ReplayFile{{}, {}, {}, op.birthTime};
        nextInode = std::max(nextInode, op.inode + 1);
        nextBirthTime = std::max(nextBirthTime, op.birthTime + 1);
        break;
      case DiskOp::Kind::kName:
      case DiskOp::Kind::kUnname:
      case DiskOp::Kind::kRename: {
        ReplayDirectory& directory = directories[op.directory];
        ApplyName(directory.current, op);
        directory.pending.push_back(&op);
        break;
      }
      case DiskOp::Kind::kWrite:
      case DiskOp::Kind::kTruncate: {
        ReplayFile& file = files.at(op.inode);
        ApplyData(file.current, op);
        file.pending.push_back(&op);
        break;
      }
      case DiskOp::Kind::kSync: SyncFile(files.at(op.inode)); break;
      case DiskOp::Kind::kSyncDirectory: SyncDirectory(directories[op.directory]); break;
      case DiskOp::Kind::kSyncAll:
        for (auto& [inode, file] : files) SyncFile(file);
        for (auto& [path, directory] : directories) SyncDirectory(directory);
        break;
    }
  }

  static void SyncFile(ReplayFile& file) {
    file.durable = file.current;
    file.pending.clear();
  }
  static void SyncDirectory(ReplayDirectory& directory) {
    directory.synced = directory.current;
    directory.pending.clear();
  }

  // A name of the inode, for the reports.
  std::string NameOf(uint64_t inode) const {
    for (const auto& [path, directory] : directories) {
      for (const auto& [name, reached] : directory.current) {
        if (reached == inode) return name;
      }
    }
    return {};
  }
};

struct Variant {
  std::string how;
  Bytes bytes;
};

// The block boundaries inside a write at which it is torn: its first, middle and last, or every
// one.
std::vector<uint64_t> TearPoints(const DiskOp& write, const CrashStateOptions& options) {
  if (write.kind != DiskOp::Kind::kWrite || write.bytes.empty()) return {};
  const uint64_t block = options.blockSize;
  const uint64_t end = write.offset + write.bytes.size();
  const uint64_t first = (write.offset / block + 1) * block;
  const uint64_t last = (end - 1) / block * block;
  if (first > last) return {};
  if (options.everyBoundary) {
    std::vector<uint64_t> points;
    for (uint64_t point = first; point <= last; point += block) points.push_back(point);
    return points;
  }
  const uint64_t middle = first + (last - first) / block / 2 * block;
  std::set<uint64_t> points = {first, middle, last};
  return {points.begin(), points.end()};
}

// Bytes [from, to) of a write, as a write of its own.
DiskOp PartOf(const DiskOp& write, uint64_t from, uint64_t to) {
  DiskOp part = write;
  part.offset = from;
  part.bytes.assign(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                    write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset));
  return part;
}

// What one file may hold, each other change on the disk: each change left out, each prefix of
// the changes, each write torn at a block after the changes before it.
std::vector<Variant> FileVariants(const ReplayFile& file, const CrashStateOptions& options) {
  const std::size_t count = file.pending.size();
  auto replayed = [&](std::size_t upTo, std::size_t leftOut) {
    Bytes bytes = file.durable;
    for (std::size_t i = 0; i < upTo; ++i) {
      if (i != leftOut) ApplyData(bytes, *file.pending[i]);
    }
    return bytes;
  };
  const std::string of = " of " + std::to_string(count);
  std::vector<Variant> variants;
  for (std::size_t j = 0; j < count; ++j) {
    variants.push_back({"change " + std::to_string(j + 1) + of + " left out", replayed(count, j)});
  }
  for (std::size_t j = 1; j < count; ++j) {
    variants.push_back({"its first " + std::to_string(j) + of + " changes", replayed(j, count)});
  }
  for (std::size_t j = 0; j < count; ++j) {
    const DiskOp& write = *file.pending[j];
    const uint64_t end = write.offset + write.bytes.size();
    for (const uint64_t point : TearPoints(write, options)) {
      const std::string at =
          "change " + std::to_string(j + 1) + of + " torn at " + std::to_string(point) + ", ";
      Bytes head = replayed(j, count);
      ApplyData(head, PartOf(write, write.offset, point));
      variants.push_back({at + "its head only", std::move(head)});
      Bytes tail = replayed(j, count);
      ApplyData(tail, PartOf(write, point, end));
      variants.push_back({at + "its tail only", std::move(tail)});
    }
  }
  return variants;
}

// What the names may be: every directory as synced, or one directory's `entries` and every other
// as made.
struct NameVariant {
  std::string how;
  bool allSynced = false;
  HostPath directory;  // empty: every directory as made (or as synced)
  Entries entries;
};

std::vector<NameVariant> DirectoryVariants(const HostPath& path, const ReplayDirectory& directory,
                                           const CrashStateOptions& options) {
  const std::size_t count = directory.pending.size();
  auto replayed = [&](std::size_t upTo, std::size_t only, std::size_t leftOut) {
    Entries entries = directory.synced;
    for (std::size_t i = 0; i < upTo; ++i) {
      if (i != leftOut && (only == count || i == only)) ApplyName(entries, *directory.pending[i]);
    }
    return entries;
  };
  auto isWatched = [&](const DiskOp& op) {
    return options.watched(op.name) || (!op.to.empty() && options.watched(op.to));
  };
  const std::string of = " of " + std::to_string(count) + " in " + path;
  std::vector<NameVariant> variants;
  for (std::size_t j = 0; j < count; ++j) {
    if (!isWatched(*directory.pending[j])) continue;
    const std::string change = "name change " + std::to_string(j + 1) + of;
    variants.push_back({change + " left out", false, path, replayed(count, count, j)});
    variants.push_back({change + " alone", false, path, replayed(count, j, count)});
  }
  // A prefix that ends in a change of names not watched holds the watched ones as the one
  // before it does.
  for (std::size_t j = 1; j < count; ++j) {
    if (!isWatched(*directory.pending[j - 1])) continue;
    variants.push_back({"the first " + std::to_string(j) + of + " name changes", false, path,
                        replayed(j, count, count)});
  }
  return variants;
}

}  // namespace

void ForEachCrashState(
    const Disk& before, std::span<const DiskOp> ops, const CrashStateOptions& options,
    const std::function<void(const Disk& state, std::size_t cut, const std::string& how)>& each) {
  Replay replay(before);
  for (std::size_t cut = 0; cut <= ops.size(); ++cut) {
    if (cut > 0) replay.Apply(ops[cut - 1]);
    const std::string when =
        cut == 0 ? std::string("before the first operation")
                 : "after operation " + std::to_string(cut) + " (" +
                       OpText(ops[cut - 1], replay.NameOf(ops[cut - 1].inode)) + ")";

    // The names: all as synced, all as made, then one directory's variants at a time.
    std::vector<NameVariant> names = {{"names as synced", true, {}, {}},
                                      {"names as made", false, {}, {}}};
    for (const auto& [path, directory] : replay.directories) {
      for (NameVariant& variant : DirectoryVariants(path, directory, options)) {
        names.push_back(std::move(variant));
      }
    }
    // The watched files reached by any name, as synced or as made.
    std::set<uint64_t> watched;
    for (const auto& [path, directory] : replay.directories) {
      for (const Entries* entries : {&directory.synced, &directory.current}) {
        for (const auto& [name, inode] : *entries) {
          if (options.watched(name)) watched.insert(inode);
        }
      }
      for (const DiskOp* op : directory.pending) {
        if (op->kind == DiskOp::Kind::kName && options.watched(op->name)) watched.insert(op->inode);
      }
    }
    // The files: the whole disk at its last sync, as made, with the lengths ahead of the data;
    // then one watched file's variants at a time, every other as made.
    enum class Whole { kSynced, kMade, kLengthsAhead };
    struct FileChoice {
      std::string how;
      Whole whole = Whole::kMade;
      uint64_t inode = 0;  // 0: the whole disk as `whole` says
      Bytes bytes;
    };
    std::vector<FileChoice> files = {{"files as synced", Whole::kSynced, 0, {}},
                                     {"files as written", Whole::kMade, 0, {}},
                                     {"lengths ahead of the data", Whole::kLengthsAhead, 0, {}}};
    for (const uint64_t inode : watched) {
      const std::string name = replay.NameOf(inode);
      for (Variant& variant : FileVariants(replay.files.at(inode), options)) {
        files.push_back({name + ": " + variant.how, Whole::kMade, inode, std::move(variant.bytes)});
      }
    }

    for (const NameVariant& nameChoice : names) {
      for (const FileChoice& fileChoice : files) {
        Disk state;
        state.nextInode = replay.nextInode;
        state.nextBirthTime = replay.nextBirthTime;
        for (const auto& [path, directory] : replay.directories) {
          const Entries& entries = nameChoice.allSynced           ? directory.synced
                                   : nameChoice.directory == path ? nameChoice.entries
                                                                  : directory.current;
          auto& kept = state.directories[path];
          for (const auto& [name, inode] : entries) {
            if (!options.watched(name)) continue;
            kept[name] = inode;
            if (state.files.contains(inode)) continue;
            const ReplayFile& file = replay.files.at(inode);
            DiskFile& held = state.files[inode];
            held.birthTime = file.birthTime;
            if (fileChoice.inode == inode) {
              held.bytes = fileChoice.bytes;
            } else if (fileChoice.inode != 0 || fileChoice.whole == Whole::kMade) {
              held.bytes = file.current;
            } else {
              held.bytes = file.durable;
              if (fileChoice.whole == Whole::kLengthsAhead) held.bytes.resize(file.current.size());
            }
          }
        }
        each(state, cut, when + "; " + nameChoice.how + "; " + fileChoice.how);
      }
    }
  }
}

}  // namespace quirefold::testing
