// The bench's floor: the durable work of `quirefold SOURCE PREFIX` by the shortest path this host
// allows, and nothing else, so that the bench can say how far Quirefold is from what the machine
// allows rather than only from its peers.
//
// It reads every byte of the source in blocks of 1 MiB and writes page k (1 to 67) as the slice
// of lines 60k - 60 to 60k - 1 (page 1: lines 1 to 59) once line 60k has begun, with writev from
// the blocks read, starting each page's writeback at once; whatever follows goes to page 68.
// Before page 68 grows, the pages are synced side by side and then their directory. Page 68
// takes the steps that let it survive a kill or a power cut at any moment:
//   - a new page 68 is written as a nameless file (O_TMPFILE), synced, named with linkat through
//     /proc/self/fd/N, and the directory synced; where the file system has no nameless files, a
//     named temporary is linked as the page and unlinked;
//   - an existing page 68 is locked and gets an undo record beside it, PREFIX068.UND (its
//     identity, its length, the bytes that writing starts over, a hash of the bytes before them,
//     a checksum), made durable with the pages, before page 68's first byte changes. Writing
//     starts at the first Ctrl-Z among its last 128 bytes, else at its end. Page 68 is kept by
//     syncing it, then removing the record and syncing the directory.
//
// It applies no reading rule: every line ends in LF and no Ctrl-Z ends the source, as in the
// bench's sources (CR LF lines only), where its pages are Quirefold's byte for byte. Nothing is
// upper-cased or checked by the DOS name rule. It holds the lines of the page being gathered in
// memory, however long they are.
//
//   quirefold_floor SOURCE PREFIX    (run in the directory the pages go to)
//
// Exit status 0 when every page is on the disk, 1 on a failure (named on standard error), 2 on
// a usage error.
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum {
  kBlockBytes = 1 << 20,
  kPagesBeforeTail = 67,
  kLinesPerPage = 60,
  kNameBytes = 32,
  kWindowBytes = 128,    // where the first Ctrl-Z starts an append over it
  kHashedBytes = 4096,   // the bytes before the window that the record's hash covers
  kSyncHelpers = 16,     // threads that sync side by side, the program's own included
  kGatheredAtOnce = 64,  // blocks in one writev
  kRecordBytes = 256 + kWindowBytes,
};
// Page 68's writeback is started every time this much more has been written to it.
static const off_t kWritebackEvery = 16 << 20;

static void Fail(const char* name) {
  fprintf(stderr, "quirefold_floor: %s: %s\n", name, strerror(errno));
  exit(1);
}

// The blocks read: a chain of those that hold bytes not yet written (the page being gathered),
// and the ones already written, kept for the next reads.
struct Block {
  char* bytes;
  size_t length;
  struct Block* next;
};
static struct Block* spare_blocks;
static struct Block* held_first;  // the oldest block holding bytes not yet written
static struct Block* held_last;
static size_t held_from;  // where the bytes not yet written start in held_first

static struct Block* TakeBlock(void) {
  struct Block* block = spare_blocks;
  if (block != NULL) {
    spare_blocks = block->next;
  } else {
    block = malloc(sizeof *block);
    if (block == NULL || (block->bytes = malloc(kBlockBytes)) == NULL) Fail("memory");
  }
  block->length = 0;
  block->next = NULL;
  return block;
}

static void GiveBack(struct Block* block) {
  block->next = spare_blocks;
  spare_blocks = block;
}

static void Hold(struct Block* block) {
  if (held_last == NULL) {
    held_first = block;
    held_from = 0;
  } else {
    held_last->next = block;
  }
  held_last = block;
}

// Reads up to one block; 0 at the end of the source.
static size_t ReadBlock(int source, const char* name, char* bytes) {
  for (;;) {
    const ssize_t count = read(source, bytes, kBlockBytes);
    if (count >= 0) return (size_t)count;
    if (errno != EINTR) Fail(name);
  }
}

// Writes the iovecs whole, however the kernel splits them.
static void WriteGathered(int fd, const char* name, struct iovec* parts, int count) {
  while (count > 0) {
    ssize_t done = writev(fd, parts, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail(name);
    }
    while (count > 0 && (size_t)done >= parts->iov_len) {
      done -= (ssize_t)parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = (char*)parts->iov_base + done;
      parts->iov_len -= (size_t)done;
    }
  }
}

// Writes the held bytes up to `end` of `last` (a held block) and lets go of the blocks written
// whole.
static void WriteHeld(int fd, const char* name, struct Block* last, size_t end) {
  struct iovec parts[kGatheredAtOnce];
  int count = 0;
  for (struct Block* block = held_first;; block = block->next) {
    const size_t from = block == held_first ? held_from : 0;
    const size_t to = block == last ? end : block->length;
    if (to > from) parts[count++] = (struct iovec){block->bytes + from, to - from};
    if (count == kGatheredAtOnce || block == last) {
      WriteGathered(fd, name, parts, count);
      count = 0;
    }
    if (block == last) break;
  }
  while (held_first != last) {
    struct Block* written = held_first;
    held_first = written->next;
    GiveBack(written);
  }
  held_from = end;
  if (end == last->length) {
    held_first = last->next;
    held_from = 0;
    if (held_first == NULL) held_last = NULL;
    GiveBack(last);
  }
}

// Writes a page of the held bytes up to `end` of `last` and starts its writeback; returns its
// descriptor, kept open for the disk reset.
static int WritePage(const char* name, struct Block* last, size_t end) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  WriteHeld(fd, name, last, end);
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return fd;
}

// Syncs the descriptors side by side, so that the device's cache flushes they ask for are
// shared. Fails with the name of the first that failed.
struct SyncWork {
  const int* fds;
  size_t count;
  atomic_size_t next;
  pthread_mutex_t failure;  // guards the two below
  size_t failed;            // the lowest index that failed, or count
  int error;
};

static void* SyncSome(void* place) {
  struct SyncWork* work = place;
  for (size_t i; (i = atomic_fetch_add(&work->next, 1)) < work->count;) {
    if (fsync(work->fds[i]) == 0) continue;
    const int error = errno;
    pthread_mutex_lock(&work->failure);
    if (i < work->failed) {
      work->failed = i;
      work->error = error;
    }
    pthread_mutex_unlock(&work->failure);
  }
  return NULL;
}

static void SyncSideBySide(const int* fds, const char* const* names, size_t count) {
  struct SyncWork work = {.fds = fds, .count = count, .failed = count};
  atomic_init(&work.next, 0);
  pthread_mutex_init(&work.failure, NULL);
  pthread_t helpers[kSyncHelpers];
  size_t started = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 << 10);
  while (started + 1 < kSyncHelpers && started + 1 < count &&
         pthread_create(&helpers[started], &attributes, SyncSome, &work) == 0) {
    ++started;
  }
  pthread_attr_destroy(&attributes);
  SyncSome(&work);
  for (size_t i = 0; i < started; ++i) pthread_join(helpers[i], NULL);
  if (work.failed < count) {
    errno = work.error;
    Fail(names[work.failed]);
  }
}

static void SyncOne(int fd, const char* name) {
  if (fsync(fd) != 0) Fail(name);
}

// FNV-1a, 64 bits.
static uint64_t Hash(const unsigned char* bytes, size_t count, uint64_t hash) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}
static const uint64_t kHashStart = 0xcbf29ce484222325u;

static size_t Put(unsigned char* record, size_t at, const void* value, size_t count) {
  memcpy(record + at, value, count);
  return at + count;
}

// Writes the undo record of the existing page 68 `tail` (locked) to a new file `name`, and
// returns its descriptor, not yet synced; `start` is where writing to page 68 begins.
static int WriteRecord(int tail, const char* tail_name, const char* name, off_t* start) {
  struct statx identity;
  if (statx(tail, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &identity) != 0)
    Fail(tail_name);
  const off_t length = (off_t)identity.stx_size;
  unsigned char end_bytes[kHashedBytes + kWindowBytes];
  const size_t looked = length < (off_t)sizeof end_bytes ? (size_t)length : sizeof end_bytes;
  const off_t looked_from = length - (off_t)looked;
  if (pread(tail, end_bytes, looked, looked_from) != (ssize_t)looked) Fail(tail_name);
  const size_t window_from = looked < kWindowBytes ? 0 : looked - kWindowBytes;
  const unsigned char* ctrl_z = memchr(end_bytes + window_from, 0x1A, looked - window_from);
  const size_t start_at = ctrl_z != NULL ? (size_t)(ctrl_z - end_bytes) : looked;
  *start = looked_from + (off_t)start_at;

  unsigned char record[kRecordBytes];
  size_t at = Put(record, 0, "QF68UNDO", 8);
  const uint64_t fields[] = {
      ((uint64_t)identity.stx_dev_major << 32) | identity.stx_dev_minor,
      identity.stx_ino,
      (identity.stx_mask & STATX_BTIME) != 0 ? (uint64_t)identity.stx_btime.tv_sec : 0,
      (identity.stx_mask & STATX_BTIME) != 0 ? identity.stx_btime.tv_nsec : 0,
      (uint64_t)length,
      (uint64_t)*start,
      Hash(end_bytes, start_at, kHashStart),
  };
  at = Put(record, at, fields, sizeof fields);
  at = Put(record, at, end_bytes + start_at, looked - start_at);
  const uint64_t checksum = Hash(record, at, kHashStart);
  at = Put(record, at, &checksum, sizeof checksum);

  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name);
  struct iovec whole = {record, at};
  WriteGathered(fd, name, &whole, 1);
  return fd;
}

int main(int argc, char** argv) {
  if (argc != 3 || strlen(argv[2]) > 8) {
    fprintf(stderr, "usage: quirefold_floor SOURCE PREFIX (of 8 characters at most)\n");
    return 2;
  }
  const char* source_name = argv[1];
  const char* prefix = argv[2];
  // The pages' names, the record's, and the name a new page 68 has until kept where the file
  // system has no nameless files.
  char names[kPagesBeforeTail + 1][kNameBytes], record_name[kNameBytes], temporary_name[kNameBytes];
  for (int k = 1; k <= kPagesBeforeTail + 1; ++k)
    snprintf(names[k - 1], kNameBytes, "%s%03d.ASC", prefix, k);
  const char* tail_name = names[kPagesBeforeTail];
  const char* directory_name = ".";
  snprintf(record_name, kNameBytes, "%s068.UND", prefix);
  snprintf(temporary_name, kNameBytes, "%s068.NEW", prefix);

  const int source = open(source_name, O_RDONLY | O_CLOEXEC);
  if (source < 0) Fail(source_name);
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) Fail(directory_name);

  // Pages 1 to 67, each written once the first line after it has begun. `synced` gathers the
  // files of the disk reset before page 68: the pages, and page 68's record where it has one.
  int synced[kPagesBeforeTail + 1];
  const char* synced_names[kPagesBeforeTail + 1];
  int page = 1;
  unsigned long long lines = 0, page_end = kLinesPerPage - 1;
  struct Block* ends_page = NULL;  // the page's last line ends this block: written at the next
  while (page <= kPagesBeforeTail) {
    struct Block* block = TakeBlock();
    block->length = ReadBlock(source, source_name, block->bytes);
    if (block->length == 0) {
      GiveBack(block);
      break;
    }
    Hold(block);
    if (ends_page != NULL) {
      synced_names[page - 1] = names[page - 1];
      synced[page - 1] = WritePage(names[page - 1], ends_page, ends_page->length);
      ends_page = NULL;
      ++page;
      page_end += kLinesPerPage;
    }
    const char* end = block->bytes + block->length;
    for (const char* at = block->bytes;
         page <= kPagesBeforeTail && (at = memchr(at, '\n', (size_t)(end - at))) != NULL;) {
      ++at;
      if (++lines != page_end) continue;
      if (at == end) {
        ends_page = block;
        break;
      }
      synced_names[page - 1] = names[page - 1];
      synced[page - 1] = WritePage(names[page - 1], block, (size_t)(at - block->bytes));
      ++page;
      page_end += kLinesPerPage;
    }
  }
  size_t to_sync = (size_t)(page - 1);

  // Page 68: an existing one locked and its record written; a new one nameless until kept.
  off_t start = 0;
  bool named = false, recorded = false;
  int tail = open(tail_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (tail >= 0) {
    if (flock(tail, LOCK_EX | LOCK_NB) != 0) Fail(tail_name);
    synced[to_sync] = WriteRecord(tail, tail_name, record_name, &start);
    synced_names[to_sync++] = record_name;
    recorded = true;
    if (lseek(tail, start, SEEK_SET) != start) Fail(tail_name);
  } else if (errno == ENOENT) {
    tail = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (tail < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      named = true;
      tail = open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (tail < 0) Fail(tail_name);
  } else {
    Fail(tail_name);
  }

  // The disk reset before page 68 grows.
  SyncSideBySide(synced, synced_names, to_sync);
  if (to_sync > 0) SyncOne(directory, directory_name);

  // Page 68: what was read after the pages, then the rest of the source.
  off_t written = 0, writeback_from = 0;
  if (held_first != NULL) {
    for (struct Block* block = held_first; block != NULL; block = block->next)
      written += (off_t)(block->length - (block == held_first ? held_from : 0));
    WriteHeld(tail, tail_name, held_last, held_last->length);
  }
  struct Block* block = TakeBlock();
  for (size_t count; (count = ReadBlock(source, source_name, block->bytes)) > 0;) {
    struct iovec whole = {block->bytes, count};
    WriteGathered(tail, tail_name, &whole, 1);
    written += (off_t)count;
    if (written - writeback_from >= kWritebackEvery) {
      sync_file_range(tail, start + writeback_from, written - writeback_from,
                      SYNC_FILE_RANGE_WRITE);
      writeback_from = written;
    }
  }
  GiveBack(block);

  // Kept: synced, then named (a new page 68) or its record removed (an existing one), then
  // the directory synced.
  SyncOne(tail, tail_name);
  if (named) {
    if (link(temporary_name, tail_name) != 0) Fail(tail_name);
    if (unlink(temporary_name) != 0) Fail(temporary_name);
  } else if (recorded) {
    if (unlink(record_name) != 0) Fail(record_name);
  } else {
    char by_descriptor[kNameBytes];
    snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", tail);
    if (linkat(AT_FDCWD, by_descriptor, AT_FDCWD, tail_name, AT_SYMLINK_FOLLOW) != 0)
      Fail(tail_name);
  }
  SyncOne(directory, directory_name);
  return 0;
}
