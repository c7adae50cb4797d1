/*
 * Keeps scratch files: hidden temporary files that are appended to at the end and read back at any
 * offset. CreateScratch makes one in the current directory or, failing that, in the temporary
 * directory. Appended bytes wait in the file's buffer until a flush; scratch.length counts only
 * those already written to the host file, so ReadAt must flush before it reads.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "dos_files/dos_errors.h"
#include "dos_files/win32_files.h"
#include "dos_files/win32_files_state.h"
#include "dos_files/win32_paths.h"

namespace quirefold {

namespace {

// Names tried in one directory before the next is.
constexpr int kNameTries = 16;

std::wstring TemporaryDirectory() {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  // A length over MAX_PATH is the size the buffer should have had, not a path; the empty result
  // makes CreateScratch skip this directory.
  return length > 0 && length <= MAX_PATH ? std::wstring(directory, length) : std::wstring();
}

}  // namespace

int Win32Files::State::PutScratch(OpenFile& file, const uint8_t* data, std::size_t count) {
  auto& scratch = std::get<Win32Scratch>(file.mode);
  const HANDLE handle = file.handle.Get();
  // ReadAt moves the handle's file position, so each append has to seek to the end first.
  if (!SeekTo(handle, scratch.length)) return errors.Last();
  if (int error = WriteAllTo(handle, data, count, errors); error != 0) {
    // Cuts off what a failed write left behind; the length stays as it was, so file and count
    // still agree.
    if (SeekTo(handle, scratch.length)) SetEndOfFile(handle);
    return error;
  }
  scratch.length += count;
  return 0;
}

int Win32Files::State::FlushScratch(OpenFile& file) {
  if (int error = PutScratch(file, file.buffer.get(), file.end); error != 0) return error;
  // Reached only after a full write, so a failed flush keeps the buffered bytes.
  file.end = 0;
  return 0;
}

int Win32Files::CreateScratch(int& handle) {
  State& s = *state_;
  s.errors.Begin();
  std::wstring here = s.currentDirectory;
  if (here.empty() && !FullWin32Path(L".", here)) here.clear();
  // The error told when neither directory is known and nothing is tried.
  DWORD error = ERROR_PATH_NOT_FOUND;
  for (const std::wstring& directory : {here, TemporaryDirectory()}) {
    if (directory.empty()) continue;
    for (int tries = 0; tries < kNameTries; ++tries) {
      wchar_t name[64];
      // The counter rises with each try, so a name that was taken is not tried again.
      std::swprintf(name, 64, L".quirefold-%lx-%x-%lx.tmp", GetCurrentProcessId(), ++s.scratchNames,
                    GetTickCount());
      const std::wstring path =
          directory.ends_with(L'\\') ? directory + name : directory + L"\\" + name;
      // Windows removes it when its handle goes, however the program ends.
      Win32Handle made(CreateFileW(
          path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
          nullptr));
      if (made.IsOpen()) {
        State::OpenFile file;
        file.handle = std::move(made);
        file.name = "(scratch)";
        file.mode = Win32Scratch{};
        handle = s.Add(std::move(file));
        return 0;
      }
      error = GetLastError();
      // Only a name already in use is worth another try here; any other error, such as a directory
      // that refuses writing, moves on to the next directory.
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  return s.Noted(s.errors.Dos(error), "(scratch)");
}

int Win32Files::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                       std::size_t& count) {
  State& s = *state_;
  s.errors.Begin();
  count = 0;
  State::OpenFile* file = s.Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  if (int error = s.Flush(*file); error != 0) return s.Noted(error, file->name);
  OVERLAPPED at{};
  // The offset is split into 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1. The
  // handle was not opened for overlapped use, so the read still finishes before the call returns.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // Capped at 1 GiB to fit a DWORD; a larger request gets fewer bytes, as `count` tells.
  const auto piece = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
  // Reading at or past the end is no failure: it returns 0 with a count of 0.
  if (ReadFile(file->handle.Get(), buffer, piece, &got, &at) == 0 &&
      GetLastError() != ERROR_HANDLE_EOF) {
    return s.Noted(s.errors.Last(), file->name);
  }
  count = got;
  return 0;
}

}  // namespace quirefold
