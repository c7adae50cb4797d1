/*
 * Checks when a host descriptor is closed and who owns it, by asking the kernel about the raw
 * number once its owner has gone, been moved from or let go.
 */
#include "dos_files/host_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace quirefold::testing {
namespace {

// Reads only the descriptor's flags; a reused number would also count as open, so open nothing
// between a close and this check.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

int OpenNull() {
  return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(DescriptorTest, ClosesWhenItsOwnerGoes) {
  int fd = -1;
  {
    const Descriptor held(OpenNull());
    fd = held.Get();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(held.IsOpen());
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(DescriptorTest, AMoveHandsTheOwnershipOn) {
  Descriptor first(OpenNull());
  const int fd = first.Get();
  Descriptor second(std::move(first));
  EXPECT_EQ(second.Get(), fd);
  EXPECT_FALSE(first.IsOpen()) << "a move leaves nothing behind";
  // Opened while fd is still held, so its number must differ from fd.
  Descriptor third(OpenNull());
  const int replaced = third.Get();
  third = std::move(second);
  EXPECT_EQ(third.Get(), fd);
  EXPECT_FALSE(IsOpen(replaced)) << "the descriptor a move replaces is closed";
  EXPECT_TRUE(IsOpen(fd));
}

TEST(DescriptorTest, ReleaseLeavesItOpenAndCloseTellsTheOutcome) {
  Descriptor held(OpenNull());
  const int fd = held.Release();
  EXPECT_FALSE(held.IsOpen());
  EXPECT_TRUE(IsOpen(fd));
  // Takes ownership back, so the Close below has something to close.
  held.Reset(fd);
  EXPECT_EQ(held.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(held.Close(), 0) << "nothing left to close";
  // Nothing was opened since, so the number cannot belong to another file.
  held.Reset(fd);  // closed already: the host's answer is kept
  EXPECT_EQ(held.Close(), EBADF);
}

}  // namespace
}  // namespace quirefold::testing
