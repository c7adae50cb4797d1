/*
 * Reads a source on its own thread into a shared buffer that the program empties without blocking.
 * ReadUntilStopped adds to bytes_ and Take removes from it, both under mutex_; room_ holds the
 * thread back when too much waits, and the ready_ event tells the program there is something to
 * take. Both sides own the reader jointly, so its handles are closed when the last of them lets
 * go.
 */
#include "dos_files/win32_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dos_files/file_services.h"
#include "dos_files/win32_errors.h"

namespace quirefold {

namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;
// The thread reads no further while this much waits to be taken.
constexpr std::size_t kMostWaiting = 4 * kPiece;
// How long Stop waits for the thread to end before it lets it go.
constexpr DWORD kStopWaitMs = 200;

}  // namespace

std::shared_ptr<ThreadedReader> ThreadedReader::Start(HANDLE source) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    // The source is closed on failure as well, so the caller must not close it again.
    CloseHandle(source);
    return nullptr;
  }
  std::shared_ptr<ThreadedReader> reader(new ThreadedReader(source, ready));
  // The thread holds the reader too, so that it may outlive its handle's close.
  auto* held = new std::shared_ptr<ThreadedReader>(reader);
  reader->thread_ = CreateThread(nullptr, 0, &ThreadedReader::Run, held, 0, nullptr);
  if (reader->thread_ == nullptr) {
    delete held;
    return nullptr;
  }
  return reader;
}

ThreadedReader::~ThreadedReader() {
  if (source_ != INVALID_HANDLE_VALUE) CloseHandle(source_);
  if (thread_ != nullptr) CloseHandle(thread_);
  CloseHandle(ready_);
}

DWORD WINAPI ThreadedReader::Run(void* reader) {
  const std::unique_ptr<std::shared_ptr<ThreadedReader>> held(
      static_cast<std::shared_ptr<ThreadedReader>*>(reader));
  (*held)->ReadUntilStopped();
  return 0;
}

void ThreadedReader::ReadUntilStopped() {
  std::vector<uint8_t> piece(kPiece);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Checked before a read, not after, so the buffer can pass the limit by nearly one piece:
      // with 262143 bytes waiting, another 65536 may still come in.
      room_.wait(lock, [this] { return stopping_ || bytes_.size() - taken_ < kMostWaiting; });
      if (stopping_) return;
    }
    DWORD got = 0;
    const BOOL read =
        ReadFile(source_, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr);
    const DWORD error = read ? 0 : GetLastError();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    if (got > 0) {
      // Taken bytes are cleared away here, so that Take mostly just moves an index.
      if (taken_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(taken_));
        taken_ = 0;
      }
      bytes_.insert(bytes_.end(), piece.begin(), piece.begin() + got);
    } else if (error == 0 || error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ||
               error == ERROR_PIPE_NOT_CONNECTED) {
      ended_ = true;  // the writer has gone
    } else if (error != ERROR_OPERATION_ABORTED) {
      ended_ = true;
      hostError_ = error;
    }
    SetEvent(ready_);
    if (ended_) return;
  }
}

int ThreadedReader::Take(uint8_t* into, std::size_t capacity, std::size_t& count,
                         uint32_t& hostError) {
  count = 0;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (taken_ < bytes_.size()) {
    count = std::min(capacity, bytes_.size() - taken_);
    std::memcpy(into, bytes_.data() + taken_, count);
    taken_ += count;
    if (taken_ == bytes_.size()) {
      bytes_.clear();
      taken_ = 0;
    }
    // Once the source has ended the event stays set, so a later wait returns at once and Take can
    // report the end or the failure again.
    if (bytes_.empty() && !ended_) ResetEvent(ready_);
    room_.notify_one();
    return 0;
  }
  if (!ended_) return kNotReadyYet;
  hostError = hostError_;
  return hostError_ == 0 ? 0 : DosErrorOfWin32(hostError_);
}

// The flag is set before the read is cancelled, so that the thread, once woken, sees it and leaves
// without keeping what it read.
void ThreadedReader::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  CancelSynchronousIo(thread_);
  WaitForSingleObject(thread_, kStopWaitMs);
}

}  // namespace quirefold
