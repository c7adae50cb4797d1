// A source that is no disk file (a pipe, the console, a device) read on a thread of its own:
// Windows has no read that returns at once when such a handle has nothing (PeekNamedPipe on a
// pipe as standard input is refused, and waiting on its handle returns at once), so the thread
// blocks in ReadFile and the program takes what it has read, or waits on its event.
#ifndef QUIREFOLD_DOS_FILES_WIN32_READER_H_
#define QUIREFOLD_DOS_FILES_WIN32_READER_H_

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dos_files/file_host.h"

namespace quirefold {

class ThreadedReader {
 public:
  // Takes `source` over and starts reading it; null (the handle closed) when no thread starts.
  static std::shared_ptr<ThreadedReader> Start(HANDLE source);
  ~ThreadedReader();
  ThreadedReader(const ThreadedReader&) = delete;
  ThreadedReader& operator=(const ThreadedReader&) = delete;

  // Up to `capacity` bytes read so far: none failed with `count` > 0, or with `count` 0 at the
  // end; kWouldBlock while the thread has nothing; else the error of the read that failed.
  HostError Take(uint8_t* into, std::size_t capacity, std::size_t& count);
  // Signalled while Take has something to give (bytes, the end or a failure).
  HANDLE ReadyEvent() const { return ready_; }
  // Ends the reading: the thread is asked to stop, and a read it is blocked in is cancelled.
  // The thread may outlive this call (a read the host does not cancel); it closes the source
  // when it ends.
  void Stop();

 private:
  ThreadedReader(HANDLE source, HANDLE ready) : source_(source), ready_(ready) {}
  static DWORD WINAPI Run(void* reader);
  void ReadUntilStopped();

  HANDLE source_;
  HANDLE ready_;
  HANDLE thread_ = nullptr;
  std::mutex mutex_;
  std::condition_variable room_;  // the program took bytes, or the reading stops
  std::vector<uint8_t> bytes_;    // read, not yet taken
  std::size_t taken_ = 0;         // of bytes_
  bool ended_ = false;            // the source's end, or a failure (hostError_)
  uint32_t hostError_ = 0;
  bool stopping_ = false;
};

}  // namespace quirefold

#endif  // QUIREFOLD_DOS_FILES_WIN32_READER_H_
