// The disks a crash could leave at each moment of a recorded run (memory_host.h), as a file
// system's persistence rules allow: each file holds what it held at its last sync, plus any
// subset of its later writes, block by block; its length may reach the disk ahead of its data;
// each name made or removed since its directory's last sync may or may not be there, while a
// rename is whole or not at all. The run is replayed from the disk it began on, and after each
// operation (and before the first) the states are built.
//
// Every subset is more than can be tried, so they are bounded, for the files and names that
// `watched` picks: with every other change on the disk, each write left out, each write torn
// at a block (its first blocks only, or its last only, at its first, middle and last block
// boundary, or at every one), each prefix of a file's writes; and, for the whole disk at once,
// nothing since the last sync, everything, and every length ahead of its data. Names likewise: all
// as synced, all as made, each change left out, each change alone, and each prefix of the changes.
// Every combination of a file state and a name state is one crash state.
#ifndef QUIREFOLD_TESTS_DOS_FILES_CRASH_STATES_H_
#define QUIREFOLD_TESTS_DOS_FILES_CRASH_STATES_H_

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "dos_files/memory_host.h"

namespace quirefold::testing {

struct CrashStateOptions {
  std::size_t blockSize = 4096;
  // Each write torn at every block boundary inside it, not only its first, middle and last.
  bool everyBoundary = false;
  // The names (of any directory) whose files and entries are varied, and held in each state.
  std::function<bool(std::string_view name)> watched;
};

// Calls `each` with every crash state after each count `cut` (0 to ops.size()) of the operations
// `ops`, made from `before`. A state holds the watched names that lead somewhere in it and their
// files, no other: the rest of the disk is the caller's (the files the run never changed are as
// in `before`). `how` tells the cut and the choices that made the state.
void ForEachCrashState(
    const Disk& before, std::span<const DiskOp> ops, const CrashStateOptions& options,
    const std::function<void(const Disk& state, std::size_t cut, const std::string& how)>& each);

}  // namespace quirefold::testing

#endif  // QUIREFOLD_TESTS_DOS_FILES_CRASH_STATES_H_
