/*
 * Turns an undo record into bytes and back, and names the file that holds them. Encoder and
 * decoder must go through the five numbers in the same order, since nothing in the bytes labels
 * them. The decoder accepts only bytes whose checksum and lengths agree.
 */
#include "dos_files/undo_record.h"

#include <array>
#include <cstring>

namespace quirefold {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'Q', 'F', 'U', 'N', 'D', 'O', '1', '\n'};
constexpr std::size_t kFields = 5;
// The magic, the fields, the window's length (2 bytes), the window, the checksum.
constexpr std::size_t kFixedSize = kMagic.size() + kFields * 8 + 2 + 8;

// Low byte first on every host: 0x0102 in 2 bytes becomes 02 01.
void PutNumber(std::vector<uint8_t>& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Moves `bytes` past what it took, so successive calls read successive fields. The caller makes
// sure that `size` bytes are there.
uint64_t TakeNumber(std::span<const uint8_t>& bytes, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= uint64_t{bytes[static_cast<std::size_t>(i)]} << (8 * i);
  bytes = bytes.subspan(static_cast<std::size_t>(size));
  return value;
}

}  // namespace

uint64_t Fnv1a(std::span<const uint8_t> bytes) {
  uint64_t hash = 14695981039346656037u;
  for (const uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211u;
  }
  return hash;
}

std::vector<uint8_t> EncodeUndoRecord(const UndoRecord& record) {
  std::vector<uint8_t> bytes(kMagic.begin(), kMagic.end());
  for (const uint64_t field :
       {record.fileNumber, record.birthTime, record.length, record.start, record.hashBefore}) {
    PutNumber(bytes, field, 8);
  }
  PutNumber(bytes, record.window.size(), 2);
  bytes.insert(bytes.end(), record.window.begin(), record.window.end());
  // The hash is taken before its own 8 bytes are added, so it covers all that precedes them, magic
  // included.
  PutNumber(bytes, Fnv1a(bytes), 8);
  return bytes;
}

bool DecodeUndoRecord(std::span<const uint8_t> bytes, UndoRecord& record) {
  // At least 58 bytes, so every fixed field below can be taken without a further check.
  if (bytes.size() < kFixedSize || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) {
    return false;
  }
  const std::span<const uint8_t> covered = bytes.first(bytes.size() - 8);
  std::span<const uint8_t> checksum = bytes.last(8);
  if (TakeNumber(checksum, 8) != Fnv1a(covered)) return false;
  std::span<const uint8_t> rest = covered.subspan(kMagic.size());
  UndoRecord decoded;
  decoded.fileNumber = TakeNumber(rest, 8);
  decoded.birthTime = TakeNumber(rest, 8);
  decoded.length = TakeNumber(rest, 8);
  decoded.start = TakeNumber(rest, 8);
  decoded.hashBefore = TakeNumber(rest, 8);
  const auto windowSize = static_cast<std::size_t>(TakeNumber(rest, 2));
  // The window must fill the rest exactly: length 1000 and start 990 need 10 bytes. Testing start
  // against length first keeps the subtraction from wrapping.
  if (windowSize != rest.size() || windowSize > kUndoMostWindow || decoded.start > decoded.length ||
      decoded.length - decoded.start != windowSize) {
    return false;
  }
  decoded.window.assign(rest.begin(), rest.end());
  // Set only here, so a refused record leaves the caller's as it was.
  record = std::move(decoded);
  return true;
}

std::string UndoRecordName(std::string_view dosName) {
  const std::size_t separator = dosName.find_last_of("\\/:");
  const std::size_t fileStart = separator == std::string_view::npos ? 0 : separator + 1;
  // Searched from the last separator on, so a dot in a directory's name is passed over: A.B\P068
  // gives A.B\P068.UND.
  std::size_t dot = dosName.find('.', fileStart);
  if (dot == std::string_view::npos) dot = dosName.size();
  return std::string(dosName.substr(0, dot)) + ".UND";
}

}  // namespace quirefold
