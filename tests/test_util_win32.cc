// The test utilities' host parts on Windows: its file services and its handles.
#include <windows.h>

#include <memory>
#include <string>

#include "dos_files/win32_file.h"
#include "dos_files/win32_files.h"
#include "test_util.h"

namespace quirefold::testing {

std::unique_ptr<FileServices> HostFilesIn(const std::string& directory) {
  return std::make_unique<Win32Files>(directory);
}

std::unique_ptr<FileHost> HostPrimitivesIn(const std::string& directory) {
  return MakeWin32FileHost(directory);
}

// Every drive letter is a file system of its own to Windows, but none is known to be writable
// besides the temporary directory's, and no host call copies between files anyway.
std::string AnotherFileSystem() {
  return {};
}

int OpenHandles() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return static_cast<int>(count);
}

struct PipedStandardInput::Host {
  HANDLE saved = nullptr;   // the standard input before
  HANDLE reader = nullptr;  // the pipe's ends
  HANDLE writer = nullptr;
};

PipedStandardInput::PipedStandardInput() : host_(std::make_unique<Host>()) {
  EXPECT_TRUE(CreatePipe(&host_->reader, &host_->writer, nullptr, 0));
  host_->saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, host_->reader);
}

PipedStandardInput::~PipedStandardInput() {
  CloseWriter();
  SetStdHandle(STD_INPUT_HANDLE, host_->saved);
  CloseHandle(host_->reader);
}

void PipedStandardInput::Write(const std::string& bytes) {
  DWORD written = 0;
  EXPECT_TRUE(
      WriteFile(host_->writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
}

void PipedStandardInput::CloseWriter() {
  if (host_->writer != nullptr) CloseHandle(host_->writer);
  host_->writer = nullptr;
}

ClosedStandardInput::ClosedStandardInput()
    : saved_(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))) {
  SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
}

ClosedStandardInput::~ClosedStandardInput() {
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(saved_));
}

// An event set from the start.
ReadyWakeUp::ReadyWakeUp() {
  waitable_ = reinterpret_cast<Waitable>(CreateEventW(nullptr, TRUE, TRUE, nullptr));
}

ReadyWakeUp::~ReadyWakeUp() {
  CloseHandle(reinterpret_cast<HANDLE>(waitable_));
}

}  // namespace quirefold::testing
