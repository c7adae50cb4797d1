/*
 * Keeps text in scratch files that no name reaches, and copies stretches of it into files being
 * written. Bytes wait in a handle's buffer until a flush puts them after the scratch file's
 * recorded length, which is the one measure of what it holds. Reading back and copying both go to
 * the host file directly, so each flushes first. A copy is handed to the host where it can do it,
 * and otherwise goes through memory.
 */
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "dos_files/dos_error_table.h"
#include "dos_files/dos_errors.h"
#include "dos_files/dos_files.h"
#include "dos_files/dos_files_state.h"

namespace quirefold {

namespace {

// The host cannot copy between this pair of files: the bytes are read and written instead.
bool CopiesByHand(HostFailure kind) {
  // The last two kinds may also mean a real fault; the copy by hand then meets it in its own read
  // or write and reports it there.
  return kind == HostFailure::kNotSupported || kind == HostFailure::kCrossDevice ||
         kind == HostFailure::kInvalid || kind == HostFailure::kBadHandle;
}

}  // namespace

DosFailure DosFiles::State::PutScratch(OpenFile& file, std::span<const uint8_t> bytes) {
  auto& scratch = std::get<ScratchFile>(file.mode);
  // Writes at the recorded length, not at the file position, so a try after a failure starts at
  // the same place.
  if (HostError error = file.file->WriteAt(scratch.length, bytes); error.Failed()) {
    file.file->Truncate(scratch.length);  // what did go is no part of it
    return HostFailed(FileOperation::kWrite, error);
  }
  scratch.length += bytes.size();
  return {};
}

DosFailure DosFiles::State::FlushScratch(OpenFile& file) {
  if (DosFailure failure = PutScratch(file, std::span<const uint8_t>(file.buffer.get(), file.end));
      failure.Failed()) {
    return failure;
  }
  // The buffer is emptied only after the write succeeded; on a failure its bytes still wait there.
  file.end = 0;
  return {};
}

DosFailure DosFiles::State::Copy(OpenFile& from, uint64_t offset, uint64_t count, OpenFile& file) {
  if (auto* appending = std::get_if<AppendingFile>(&file.mode)) appending->touched = true;
  bool hostCopies = true;
  std::vector<uint8_t> bounce;
  while (count > 0) {
    // The smaller value is taken in 64 bits before the cast, so a large count is not cut where
    // size_t is narrower.
    const auto piece = static_cast<std::size_t>(std::min<uint64_t>(count, kCopyPiece));
    std::size_t moved = 0;
    if (hostCopies) {
      const HostError error = file.file->CopyFrom(*from.file, offset, piece, moved);
      if (CopiesByHand(error.kind)) {
        hostCopies = false;  // this pair of files is copied by hand
        // Neither offset nor count has moved, so the same piece is done again by hand, as are the
        // rest of this call's.
        continue;
      }
      if (error.Failed()) return HostFailed(FileOperation::kWrite, error);
    } else {
      // Sized once: count only shrinks, so no later piece needs more than the first one did.
      if (bounce.empty()) bounce.resize(std::min(piece, kBufferSize));
      if (HostError error =
              from.file->ReadAt(offset, bounce.data(), std::min(piece, bounce.size()), moved);
          error.Failed()) {
        return HostFailed(FileOperation::kRead, error);
      }
      const std::span<const uint8_t> pieces[] = {std::span<const uint8_t>(bounce.data(), moved)};
      if (HostError error = file.file->WriteGathered(pieces); error.Failed()) {
        return HostFailed(FileOperation::kWrite, error);
      }
    }
    // Without this stop a scratch file that ends early would keep the loop going for ever, as
    // count would not fall.
    if (moved == 0)
      return Refused(error_number::kDeviceIoError);  // the scratch file came back short
    // A short transfer is no failure: with 100 bytes wanted from offset 40 and 60 moved, the next
    // turn asks for 40 from offset 100.
    offset += moved;
    count -= moved;
    Wrote(file, moved);
  }
  return {};
}

int DosFiles::CreateScratch(int& handle) {
  State& s = *state_;
  State::OpenFile file;
  file.mode.emplace<ScratchFile>();
  s.MakeRoom(false);
  // Nameless, readable by this run alone: in the current directory, else the temporary one.
  HostPath here;
  HostError error = host_->BaseDirectory(false, 0, here);
  HostPath where = here;  // a scratch file is named by its directory
  if (!error.Failed()) error = host_->MakeScratch(here, file.file);
  // The test is on the file, not on the error, which may still hold the first directory's failure
  // after the second one worked.
  if (!file.file) {
    where = host_->TemporaryDirectory();
    if (HostError again = host_->MakeScratch(where, file.file); again.Failed()) error = again;
  }
  if (!file.file) return s.Noted(HostFailed(FileOperation::kCreate, error), where);
  file.name = where;
  handle = s.Add(std::move(file));
  return 0;
}

int DosFiles::AppendScratch(int handle, int scratch, uint64_t offset, uint64_t count) {
  State& s = *state_;
  State::OpenFile* file = s.Find(handle);
  State::OpenFile* from = s.Find(scratch);
  if (file == nullptr || !State::IsWritten(*file) || from == nullptr ||
      State::ModeOf(*from) != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  if (DosFailure failure = s.Flush(*from); failure.Failed()) {
    // The file-size limit met by the scratch file is the page's: those bytes were its.
    return s.Noted(failure,
                   failure.host.kind == HostFailure::kFileTooLarge ? file->name : from->name);
  }
  // What waits in the target's buffer was written earlier and must reach the file before Copy adds
  // its bytes behind it.
  if (DosFailure failure = s.Flush(*file); failure.Failed()) return s.Noted(failure, file->name);
  return s.Noted(s.Copy(*from, offset, count, *file), file->name);
}

int DosFiles::ReadAt(int handle, uint64_t offset, uint8_t* buffer, std::size_t capacity,
                     std::size_t& count) {
  count = 0;
  State::OpenFile* file = state_->Find(handle);
  if (file == nullptr || State::ModeOf(*file) != State::Mode::kScratch) {
    return error_number::kBadHandle;
  }
  // The latest bytes may still be in the buffer, where the host's read would miss them.
  if (DosFailure failure = state_->Flush(*file); failure.Failed()) {
    return state_->Noted(failure, file->name);
  }
  return state_->Noted(
      HostFailed(FileOperation::kRead, file->file->ReadAt(offset, buffer, capacity, count)),
      file->name);
}

}  // namespace quirefold
