// DOS file services over the host's POSIX files, with DOS semantics: \ and / separators, drive
// letters, names looked up without regard to letter case, the DOS name rules for files created,
// host errors mapped to DOS error numbers, buffered reads and writes.
#ifndef QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_FILES_H_
#define QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_FILES_H_

#include <memory>
#include <string>
#include <string_view>

#include "screen_kit/platform/platform.h"

namespace quirefold {

class HostFiles : public FileServices {
 public:
  // Relative DOS names are taken from `currentDirectory` (a host path).
  explicit HostFiles(std::string currentDirectory = ".");
  ~HostFiles() override;

  int OpenRead(std::string_view dosName, uint8_t shareMode, int& handle) override;
  int Create(std::string_view dosName, int& handle) override;
  int OpenAppend(std::string_view dosName, int& handle) override;
  int Read(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) override;
  int Write(int handle, const uint8_t* data, std::size_t count) override;
  int Close(int handle) override;
  int CloseAll() override;
  int CommitAll() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_PLATFORM_HOST_FILES_H_
