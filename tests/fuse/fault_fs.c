/* A small filesystem for the tests, with faults that are hard to make on a
 * real disk on demand.
 *
 *   fault_fs MOUNTPOINT [--size=N] [--data-size=N] [--ends-early-at=N]
 *            [--short-once-at=N] [--fail-at=N] [--space=N]
 *            [--flush-fails=NAME] [--slow-rate=N] [--changes-at=N] [-f]
 *            [FUSE options]
 *
 * The root holds one read-only file, "input", of --size bytes; byte i is
 * pattern(i) below. Every read or system copy of it that would reach the
 * byte at --fail-at or beyond fails with EIO, as a bad sector does: the
 * bytes before it are readable, nothing at or after it ever is.
 *
 * Inputs that change or come up short: with --data-size the reads give
 * that many bytes while the length reported stays --size (fewer: a file
 * cut short while it is read; more: one that grows). Reads stop before
 * the byte at --ends-early-at until one starting there gives nothing, as
 * if the file ended there, once; the reads after that go on as before.
 * The first read that reaches the byte at --short-once-at stops before it
 * and the next one goes on: a short read that is no end.
 * Once a read of "input" has reached the byte at --changes-at, that byte
 * and the ones after it read as their pattern inverted, and the input's
 * change time moves on, as a file written to in place while it is read;
 * the attributes are then never cached, so that every fstat sees it.
 *
 * "slow" (read-only) holds the same bytes with the same bad byte, but
 * every read of it takes as long as --slow-rate bytes a second (default
 * 1000000) would, like a slow drive, and it never holds the end-of-file
 * character 0x1A (0x1B stands there), so that a split that stops at that
 * character reads all of it. It is never copied by copy_file_range.
 *
 * Any other name in the root is an ordinary file held in memory. All of
 * them together may hold --space bytes; a write beyond that comes up short
 * and then fails with ENOSPC, like a full disk. Closing a file named
 * --flush-fails reports EIO, like a write the disk refused late. Files
 * are renamed within the root (RENAME_NOREPLACE kept); there are no links.
 *
 * copy_file_range is served, so that a copy from "input" to a file here
 * goes through the program's fast path. "stats" (read-only) counts the
 * calls: "copy_file_range N\n".
 */
#define FUSE_USE_VERSION 31

#define _GNU_SOURCE
#include <errno.h>
#include <fuse.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#define MAX_FILES 4096

struct memfile {
  char name[256];
  char* data;
  size_t size;
  size_t capacity;
  int used;
};

static struct {
  unsigned long long size;
  unsigned long long dataSize;
  unsigned long long endsEarlyAt;
  unsigned long long shortAt;
  unsigned long long failAt;
  unsigned long long space;
  char* flushFails;
  unsigned long long slowRate;
  unsigned long long changesAt;
} options = {0,
             (unsigned long long)-1,
             (unsigned long long)-1,
             (unsigned long long)-1,
             (unsigned long long)-1,
             (unsigned long long)-1,
             NULL,
             1000000,
             (unsigned long long)-1};

/* Whether a read has reached --changes-at. */
static int inputChanged = 0;

static struct memfile files[MAX_FILES];
static unsigned long long spaceUsed = 0;
static unsigned long copyCalls = 0;

static unsigned char pattern(unsigned long long i) {
  return (unsigned char)((i * 131u + i / 4093u) & 0xFFu);
}

static struct memfile* findFile(const char* path) {
  if (path[0] != '/')
    return NULL;
  for (int i = 0; i < MAX_FILES; ++i) {
    if (files[i].used && strcmp(files[i].name, path + 1) == 0) {
      return &files[i];
    }
  }
  return NULL;
}

static int isSlow(const char* path) { return strcmp(path, "/slow") == 0; }
/* Either file of the pattern: "input", or "slow". */
static int isInput(const char* path) {
  return strcmp(path, "/input") == 0 || isSlow(path);
}
static int isStats(const char* path) { return strcmp(path, "/stats") == 0; }

static int statsText(char* text, size_t room) {
  /* Fixed width, so that a cached length never cuts it short. */
  return snprintf(text, room, "copy_file_range %010lu\n", copyCalls);
}

static int fsGetattr(const char* path, struct stat* st,
                     struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0777;
    st->st_nlink = 2;
    return 0;
  }
  if (isInput(path)) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = (off_t)options.size;
    st->st_ctim.tv_sec = 1 + inputChanged;
    return 0;
  }
  if (isStats(path)) {
    char text[64];
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = statsText(text, sizeof text);
    return 0;
  }
  struct memfile* f = findFile(path);
  if (f == NULL)
    return -ENOENT;
  st->st_mode = S_IFREG | 0666;
  st->st_nlink = 1;
  st->st_size = (off_t)f->size;
  return 0;
}

static int fsReaddir(const char* path, void* buf, fuse_fill_dir_t fill,
                     off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0)
    return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, "input", NULL, 0, 0);
  fill(buf, "slow", NULL, 0, 0);
  fill(buf, "stats", NULL, 0, 0);
  for (int i = 0; i < MAX_FILES; ++i) {
    if (files[i].used)
      fill(buf, files[i].name, NULL, 0, 0);
  }
  return 0;
}

static int fsOpen(const char* path, struct fuse_file_info* fi) {
  if (isInput(path) || isStats(path)) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
      return -EACCES;
    /* Plain reads reach us as the program asks for them, not as
     * readahead. Splices (and the system copy between filesystems, made
     * of them) still go through the page cache, in pages. */
    fi->direct_io = 1;
    return 0;
  }
  if (findFile(path) == NULL)
    return -ENOENT;
  fi->direct_io = 1;
  return 0;
}

static int fsCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  (void)mode;
  if (isInput(path) || isStats(path) || findFile(path) != NULL)
    return -EEXIST;
  if (strlen(path + 1) >= sizeof files[0].name || strchr(path + 1, '/')) {
    return -ENOENT;
  }
  for (int i = 0; i < MAX_FILES; ++i) {
    if (!files[i].used) {
      memset(&files[i], 0, sizeof files[i]);
      files[i].used = 1;
      strcpy(files[i].name, path + 1);
      fi->direct_io = 1;
      return 0;
    }
  }
  return -ENOSPC;
}

static int fsUnlink(const char* path) {
  struct memfile* f = findFile(path);
  if (f == NULL)
    return isInput(path) || isStats(path) ? -EACCES : -ENOENT;
  spaceUsed -= f->size;
  free(f->data);
  memset(f, 0, sizeof *f);
  return 0;
}

/* How many of count bytes from offset of the input can be read: -EIO when
 * the range reaches the bad byte. Reads stop short of the early end until
 * one starting there gives nothing, once; a read that reaches the short
 * byte stops before it, once. */
static long long inputRange(unsigned long long offset, size_t count) {
  if (offset >= options.dataSize)
    return 0;
  unsigned long long n = options.dataSize - offset;
  if (n > count)
    n = count;
  if (offset + n > options.failAt)
    return -EIO;
  if (offset == options.endsEarlyAt) {
    options.endsEarlyAt = (unsigned long long)-1;
    return 0;
  }
  if (offset < options.endsEarlyAt && offset + n > options.endsEarlyAt)
    n = options.endsEarlyAt - offset;
  if (offset < options.shortAt && offset + n > options.shortAt) {
    n = options.shortAt - offset;
    options.shortAt = (unsigned long long)-1;
  }
  return (long long)n;
}

static void takeTimeFor(size_t count) {
  unsigned long long rate = options.slowRate ? options.slowRate : 1;
  unsigned long long ns = (unsigned long long)count * 1000000000ULL / rate;
  struct timespec wait = {(time_t)(ns / 1000000000ULL),
                          (long)(ns % 1000000000ULL)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

static int fsRead(const char* path, char* buf, size_t count, off_t offset,
                  struct fuse_file_info* fi) {
  (void)fi;
  if (isSlow(path))
    takeTimeFor(count);
  if (isInput(path)) {
    long long n = inputRange((unsigned long long)offset, count);
    for (long long i = 0; i < n; ++i) {
      const unsigned long long at =
          (unsigned long long)offset + (unsigned long long)i;
      buf[i] = (char)pattern(at);
      if (inputChanged && at >= options.changesAt)
        buf[i] = (char)~buf[i];
      if (buf[i] == 0x1A && isSlow(path))
        buf[i] = 0x1B;
    }
    if (n > 0 &&
        (unsigned long long)offset + (unsigned long long)n > options.changesAt)
      inputChanged = 1;
    return (int)n;
  }
  char text[64];
  const char* data = text;
  size_t size = 0;
  if (isStats(path)) {
    size = (size_t)statsText(text, sizeof text);
  } else {
    struct memfile* f = findFile(path);
    if (f == NULL)
      return -ENOENT;
    data = f->data;
    size = f->size;
  }
  if ((size_t)offset >= size)
    return 0;
  if (count > size - (size_t)offset)
    count = size - (size_t)offset;
  memcpy(buf, data + offset, count);
  return (int)count;
}

/* Writes at offset, as much as the space allows; -ENOSPC when nothing. */
static long long putBytes(struct memfile* f, const char* from, size_t count,
                          size_t offset, int patterned,
                          unsigned long long patternStart) {
  size_t end = offset + count;
  if (end > f->size) {
    unsigned long long growth = end - f->size;
    unsigned long long left = options.space - spaceUsed;
    if (growth > left) {
      if (left == 0)
        return -ENOSPC;
      end = f->size + (size_t)left;
      count = end - offset;
    }
  }
  if (end > f->capacity) {
    size_t capacity = f->capacity ? f->capacity : 65536;
    while (capacity < end) capacity *= 2;
    char* grown = realloc(f->data, capacity);
    if (grown == NULL)
      return -ENOMEM;
    f->data = grown;
    f->capacity = capacity;
  }
  if (offset > f->size)
    memset(f->data + f->size, 0, offset - f->size);
  for (size_t i = 0; i < count; ++i) {
    f->data[offset + i] = patterned ? (char)pattern(patternStart + i) : from[i];
  }
  if (end > f->size) {
    spaceUsed += end - f->size;
    f->size = end;
  }
  return (long long)count;
}

static int fsWrite(const char* path, const char* buf, size_t count,
                   off_t offset, struct fuse_file_info* fi) {
  (void)fi;
  struct memfile* f = findFile(path);
  if (f == NULL)
    return -EACCES;
  return (int)putBytes(f, buf, count, (size_t)offset, 0, 0);
}

static ssize_t fsCopyFileRange(const char* fromPath,
                               struct fuse_file_info* fromInfo, off_t fromAt,
                               const char* toPath,
                               struct fuse_file_info* toInfo, off_t toAt,
                               size_t count, int flags) {
  (void)fromInfo;
  (void)toInfo;
  (void)flags;
  ++copyCalls;
  struct memfile* to = findFile(toPath);
  if (!isInput(fromPath) || isSlow(fromPath) || to == NULL)
    return -EXDEV;
  /* A copy stops short at the bad byte, as a drive gives what it read
   * before it; the next request that reaches the byte fails. */
  unsigned long long start = (unsigned long long)fromAt;
  if (start >= options.dataSize)
    return 0;
  unsigned long long n = options.dataSize - start;
  if (n > count)
    n = count;
  if (start + n > options.failAt) {
    if (start >= options.failAt)
      return -EIO;
    n = options.failAt - start;
  }
  return putBytes(to, NULL, (size_t)n, (size_t)toAt, 1, start);
}

/* The file named, or a hidden one that holds it before it takes its name
 * (".NAME." and more). */
static int isFlushFailing(const char* name) {
  if (options.flushFails == NULL)
    return 0;
  const size_t length = strlen(options.flushFails);
  return strcmp(name, options.flushFails) == 0 ||
         (name[0] == '.' &&
          strncmp(name + 1, options.flushFails, length) == 0 &&
          name[1 + length] == '.');
}

static int fsFlush(const char* path, struct fuse_file_info* fi) {
  (void)fi;
  return isFlushFailing(path + 1) ? -EIO : 0;
}

/* Renames within the root; RENAME_NOREPLACE is kept, other flags are not
 * served. */
static int fsRename(const char* from, const char* to, unsigned int flags) {
  if (flags & ~RENAME_NOREPLACE)
    return -EINVAL;
  struct memfile* f = findFile(from);
  if (f == NULL)
    return -ENOENT;
  if (strlen(to + 1) >= sizeof f->name || strchr(to + 1, '/'))
    return -EINVAL;
  struct memfile* there = findFile(to);
  if (there != NULL || isInput(to) || isStats(to)) {
    if (flags & RENAME_NOREPLACE)
      return -EEXIST;
    if (there == NULL)
      return -EACCES;
    spaceUsed -= there->size;
    free(there->data);
    memset(there, 0, sizeof *there);
  }
  strcpy(f->name, to + 1);
  return 0;
}

static int fsFsync(const char* path, int datasync, struct fuse_file_info* fi) {
  (void)path;
  (void)datasync;
  (void)fi;
  return 0;
}

static int fsTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  (void)fi;
  struct memfile* f = findFile(path);
  if (f == NULL)
    return -EACCES;
  if ((size_t)size < f->size) {
    spaceUsed -= f->size - (size_t)size;
    f->size = (size_t)size;
    return 0;
  }
  long long put = putBytes(f, NULL, 0, (size_t)size, 0, 0);
  return put < 0 ? (int)put : 0;
}

static int fsStatfs(const char* path, struct statvfs* st) {
  (void)path;
  memset(st, 0, sizeof *st);
  st->f_bsize = 1;
  st->f_frsize = 1;
  unsigned long long total =
      options.space == (unsigned long long)-1 ? (1ULL << 40) : options.space;
  st->f_blocks = total;
  st->f_bfree = st->f_bavail = total - spaceUsed;
  st->f_namemax = 255;
  return 0;
}

static void fsDestroy(void* data) {
  (void)data;
  for (int i = 0; i < MAX_FILES; ++i) free(files[i].data);
  free(options.flushFails);
}

static void* fsInit(struct fuse_conn_info* conn, struct fuse_config* config) {
  (void)conn;
  if (options.changesAt != (unsigned long long)-1)
    config->attr_timeout = 0;
  return NULL;
}

static const struct fuse_operations operations = {
    .init = fsInit,
    .destroy = fsDestroy,
    .getattr = fsGetattr,
    .readdir = fsReaddir,
    .open = fsOpen,
    .create = fsCreate,
    .unlink = fsUnlink,
    .rename = fsRename,
    .read = fsRead,
    .write = fsWrite,
    .copy_file_range = fsCopyFileRange,
    .flush = fsFlush,
    .fsync = fsFsync,
    .truncate = fsTruncate,
    .statfs = fsStatfs,
};

#define OPTION(text, field) \
  { text, offsetof(__typeof__(options), field), 0 }
static const struct fuse_opt optionSpecs[] = {
    OPTION("--size=%llu", size),
    OPTION("--data-size=%llu", dataSize),
    OPTION("--ends-early-at=%llu", endsEarlyAt),
    OPTION("--short-once-at=%llu", shortAt),
    OPTION("--fail-at=%llu", failAt),
    OPTION("--space=%llu", space),
    OPTION("--flush-fails=%s", flushFails),
    OPTION("--slow-rate=%llu", slowRate),
    OPTION("--changes-at=%llu", changesAt),
    FUSE_OPT_END,
};

int main(int argc, char* argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  if (fuse_opt_parse(&args, &options, optionSpecs, NULL) == -1)
    return 1;
  if (options.dataSize == (unsigned long long)-1)
    options.dataSize = options.size;
  /* One thread: the requests of one test run come one after the other. */
  fuse_opt_add_arg(&args, "-s");
  int status = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  return status;
}
