// The crash states of a few host calls made on the memory host: what a file system's persistence
// rules let a crash leave, and no more, before and after each sync.
#include "dos_files/crash_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos_files/memory_host.h"

namespace quirefold::testing {
namespace {

constexpr const char* kAbsent = "(absent)";

std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class CrashStatesTest : public ::testing::Test {
 protected:
  CrashStatesTest() : disk(EmptyDisk()) {}

  // The disk as it is now is where the calls to record begin.
  void Begin() {
    before = disk;
    host = MakeMemoryHost(disk, log);
  }
  std::unique_ptr<HostFile> Open(const std::string& name, HostOpen how) {
    std::unique_ptr<HostFile> file;
    EXPECT_FALSE(host->Open("/pages/" + name, how, file).Failed()) << name;
    return file;
  }
  // What the file `name` holds in the crash states after each number of operations.
  std::vector<std::set<std::string>> StatesOf(const std::string& name, std::size_t blockSize = 4) {
    CrashStateOptions options;
    options.blockSize = blockSize;
    options.everyBoundary = true;
    options.watched = [](std::string_view) { return true; };
    std::vector<std::set<std::string>> states(log.size() + 1);
    ForEachCrashState(before, log, options, [&](const Disk& state, std::size_t cut, auto&) {
      const std::optional<std::string> held = FileOf(state, name);
      states[cut].insert(held ? *held : kAbsent);
    });
    return states;
  }

  Disk disk;
  Disk before;
  std::vector<DiskOp> log;
  std::unique_ptr<FileHost> host;
};

using Set = std::set<std::string>;

TEST_F(CrashStatesTest, AWriteIsOnTheDiskOnlyOnceSyncedAndItsLengthMayComeFirst) {
  PutFile(disk, "F", "old");
  Begin();
  std::unique_ptr<HostFile> file = Open("F", HostOpen::kReadWrite);
  file->WriteAt(1, BytesOf("NEW"));
  file->Sync();
  ASSERT_EQ(log.size(), 2u);
  const std::vector<Set> states = StatesOf("F", 512);
  EXPECT_EQ(states[0], Set({"old"}));
  // As synced, as written, or the new length ahead of the data.
  EXPECT_EQ(states[1], Set({"old", "oNEW", std::string("old\0", 4)}));
  EXPECT_EQ(states[2], Set({"oNEW"}));
}

TEST_F(CrashStatesTest, AWriteOfSeveralBlocksMayBeTornAtEachBlock) {
  PutFile(disk, "F", "");
  Begin();
  Open("F", HostOpen::kReadWrite)->WriteAt(0, BytesOf("aaaabbbbcc"));
  const std::vector<Set> states = StatesOf("F");
  const std::string zeros(4, '\0');
  EXPECT_EQ(states[1], Set({"", std::string(10, '\0'), "aaaabbbbcc", "aaaa", "aaaabbbb",
                            zeros + "bbbbcc", zeros + zeros + "cc"}));
}

TEST_F(CrashStatesTest, ANameIsOnTheDiskOnlyOnceItsDirectoryIsSynced) {
  PutFile(disk, "GONE", "g");
  Begin();
  std::unique_ptr<HostFile> made = Open("NEW", HostOpen::kCreateOwn);
  made->WriteAt(0, BytesOf("n"));
  made->Sync();
  host->Unlink("/pages/GONE");
  host->SyncDirectory("/pages");
  // Made (an inode, then its name), written, synced, the other name removed, the directory synced.
  ASSERT_EQ(log.size(), 6u);
  const std::vector<Set> fresh = StatesOf("NEW");
  const std::vector<Set> gone = StatesOf("GONE");
  EXPECT_EQ(fresh[1], Set({kAbsent}));
  EXPECT_EQ(fresh[2], Set({kAbsent, ""}));
  EXPECT_EQ(fresh[4], Set({kAbsent, "n"}));
  EXPECT_EQ(gone[4], Set({"g"}));
  EXPECT_EQ(gone[5], Set({kAbsent, "g"}));
  EXPECT_EQ(fresh[6], Set({"n"}));
  EXPECT_EQ(gone[6], Set({kAbsent}));
}

TEST_F(CrashStatesTest, ARenameIsWholeOrNotAtAll) {
  MemoryHostOptions options;
  options.unnamed = MemoryHostOptions::Unnamed::kTemporaryRenamed;
  before = disk;
  host = MakeMemoryHost(disk, log, options);
  std::unique_ptr<HostFile> file;
  HostPath temporary;
  ASSERT_FALSE(host->MakeUnnamed("/pages", "P.ASC", file, temporary).Failed());
  host->SyncDirectory("/pages");
  ASSERT_FALSE(host->GiveName(*file, temporary, "/pages/P.ASC").Failed());
  const std::string hidden = temporary.substr(temporary.rfind('/') + 1);
  CrashStateOptions every;
  every.watched = [](std::string_view) { return true; };
  int states = 0;
  ForEachCrashState(before, log, every, [&](const Disk& state, std::size_t cut, auto& how) {
    if (cut != log.size()) return;
    ++states;
    EXPECT_NE(FileOf(state, "P.ASC").has_value(), FileOf(state, hidden).has_value()) << how;
  });
  EXPECT_GT(states, 0);
}

}  // namespace
}  // namespace quirefold::testing
