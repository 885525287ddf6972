/* A pass-through FUSE file system for the end-to-end download tests, to stand
 * in for Downloads folders that are no local disk:
 *
 *   passthrough_fs <source folder> <mount point> [--name-max=<bytes>]
 *
 * Runs in the foreground until unmounted (fusermount3 -u <mount point>).
 * Everything goes to the source folder, with libfuse's defaults: a file that
 * is deleted while open is kept under a hidden name (".fuse_hidden...") until
 * it is closed, and there are no unnamed temporary files (O_TMPFILE). With
 * --name-max a name longer than that is refused with ENAMETOOLONG, and
 * statvfs (so pathconf too) reports the limit, as an encrypted home folder
 * does.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

/* Set once in `main` to an absolute path with no trailing slash. Every path FUSE passes in starts
   with "/", so joining the two needs no separator. */
static const char* source;
/* Applies only to the last component of new names and to `getattr` lookups; `--name-max` replaces
   this default. */
static size_t name_max = 255;

/* The source folder's path for `path`, in `full`. */
static int source_path(const char* path, char full[PATH_MAX]) {
  /* `snprintf` returns the length it would have written, so a value of `PATH_MAX` or more means
     the joined path was cut short and is refused. */
  return snprintf(full, PATH_MAX, "%s%s", source, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

/* Declares the buffer in the calling operation's own scope, and on failure returns the error from
   that operation directly. */
#define SOURCE(full, path)                     \
  char full[PATH_MAX];                         \
  do {                                         \
    const int bad = source_path(path, full);   \
    if (bad) return bad;                       \
  } while (0)

/* Refuses a new name longer than the limit. */
static int new_name_fits(const char* path) {
  /* Only the part after the last "/" is measured, so long directory paths are never refused here. */
  const char* slash = strrchr(path, '/');
  return strlen(slash ? slash + 1 : path) <= name_max ? 0 : -ENAMETOOLONG;
}

/* The libc calls return -1 and set `errno`, while FUSE expects a negative errno value, or 0 for
   success. */
static int result(int value) { return value < 0 ? -errno : 0; }

static int fs_getattr(const char* path, struct stat* info, struct fuse_file_info* file) {
  /* With an open handle, `fstat` on its descriptor still works after the file has been deleted or
     renamed. */
  if (file) return result(fstat((int)file->fh, info));
  /* Any lookup of a name longer than the limit fails here with `ENAMETOOLONG` before the source is
     touched, which is what makes creating such a name fail early. */
  if (new_name_fits(path)) return -ENAMETOOLONG;
  SOURCE(full, path);
  return result(lstat(full, info));
}

/* Lists the whole directory in one pass, ignoring `offset`, and passes no attributes, so FUSE
   calls `getattr` for each entry. */
static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* file, enum fuse_readdir_flags flags) {
  (void)offset, (void)file, (void)flags;
  SOURCE(full, path);
  DIR* dir = opendir(full);
  if (!dir) return -errno;
  for (struct dirent* entry; (entry = readdir(dir));) {
    /* A nonzero return from `fill` means the reply buffer is full, and the listing stops there. */
    if (fill(buffer, entry->d_name, NULL, 0, 0)) break;
  }
  closedir(dir);
  return 0;
}

static int fs_mkdir(const char* path, mode_t mode) {
  if (new_name_fits(path)) return -ENAMETOOLONG;
  SOURCE(full, path);
  return result(mkdir(full, mode));
}

static int fs_unlink(const char* path) {
  SOURCE(full, path);
  return result(unlink(full));
}

static int fs_rmdir(const char* path) {
  SOURCE(full, path);
  return result(rmdir(full));
}

static int fs_symlink(const char* target, const char* path) {
  if (new_name_fits(path)) return -ENAMETOOLONG;
  SOURCE(full, path);
  return result(symlink(target, full));
}

static int fs_readlink(const char* path, char* buffer, size_t size) {
  SOURCE(full, path);
  /* `readlink` does not add a terminator, so one byte is held back for the NUL written below. */
  const ssize_t length = readlink(full, buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

static int fs_rename(const char* from, const char* to, unsigned int flags) {
  if (new_name_fits(to)) return -ENAMETOOLONG;
  SOURCE(full_from, from);
  SOURCE(full_to, to);
  /* `flags` (such as no-replace or exchange) are passed straight to `renameat2`, so the source
     file system decides whether it supports them. */
  return result(renameat2(AT_FDCWD, full_from, AT_FDCWD, full_to, flags));
}

static int fs_link(const char* from, const char* to) {
  if (new_name_fits(to)) return -ENAMETOOLONG;
  SOURCE(full_from, from);
  SOURCE(full_to, to);
  return result(link(full_from, full_to));
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* file) {
  if (file) return result(fchmod((int)file->fh, mode));
  SOURCE(full, path);
  return result(chmod(full, mode));
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* file) {
  if (file) return result(fchown((int)file->fh, uid, gid));
  SOURCE(full, path);
  /* `lchown` and `AT_SYMLINK_NOFOLLOW` act on a link itself rather than on its target, in line
     with `lstat` in `getattr`. */
  return result(lchown(full, uid, gid));
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* file) {
  if (file) return result(ftruncate((int)file->fh, size));
  SOURCE(full, path);
  return result(truncate(full, size));
}

static int fs_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
  if (file) return result(futimens((int)file->fh, times));
  SOURCE(full, path);
  return result(utimensat(AT_FDCWD, full, times, AT_SYMLINK_NOFOLLOW));
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* file) {
  if (new_name_fits(path)) return -ENAMETOOLONG;
  SOURCE(full, path);
  /* `file->flags` holds the caller's open flags, including `O_CREAT`. The descriptor kept in `fh`
     is what read, write, fsync and release use afterwards. */
  const int fd = open(full, file->flags, mode);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* file) {
  SOURCE(full, path);
  const int fd = open(full, file->flags);
  if (fd < 0) return -errno;
  file->fh = (uint64_t)fd;
  return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t at, struct fuse_file_info* file) {
  (void)path;
  /* Uses the offset FUSE gives rather than a shared file position, so reads at different offsets
     do not affect one another. */
  const ssize_t read = pread((int)file->fh, buffer, size, at);
  return read < 0 ? -errno : (int)read;
}

static int fs_write(const char* path, const char* data, size_t size, off_t at, struct fuse_file_info* file) {
  (void)path;
  const ssize_t written = pwrite((int)file->fh, data, size, at);
  return written < 0 ? -errno : (int)written;
}

static int fs_statfs(const char* path, struct statvfs* info) {
  SOURCE(full, path);
  if (statvfs(full, info) != 0) return -errno;
  /* Every other field comes from the source's file system; only the name limit is replaced, and
     that is what `pathconf` reports for the mount. */
  info->f_namemax = name_max;
  return 0;
}

static int fs_fsync(const char* path, int data_only, struct fuse_file_info* file) {
  (void)path;
  return result(data_only ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static int fs_release(const char* path, struct fuse_file_info* file) {
  (void)path;
  /* Closing the source descriptor here is what ends the life of a file kept under a hidden name
     after it was deleted while open. */
  close((int)file->fh);
  return 0;
}

static int fs_fallocate(const char* path, int mode, off_t at, off_t length, struct fuse_file_info* file) {
  (void)path;
  return result(fallocate((int)file->fh, mode, at, length));
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .symlink = fs_symlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .release = fs_release,
    .fsync = fs_fsync,
    .readdir = fs_readdir,
    .create = fs_create,
    .utimens = fs_utimens,
    .fallocate = fs_fallocate,
};

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s <source folder> <mount point> [--name-max=<bytes>]\n", argv[0]);
    return 2;
  }
  /* The folder is resolved to an absolute path before mounting. `main` returns 2 for every usage
     or argument error. */
  source = realpath(argv[1], NULL);
  if (!source) {
    perror(argv[1]);
    return 2;
  }
  if (argc == 4) {
    /* `strtoul` gives 0 for text that is no number, so both "--name-max=0" and a non-numeric value
       are refused. The 11 is the length of "--name-max=". */
    if (strncmp(argv[3], "--name-max=", 11) != 0 || (name_max = strtoul(argv[3] + 11, NULL, 10)) == 0) {
      fprintf(stderr, "%s: not a name limit: %s\n", argv[0], argv[3]);
      return 2;
    }
  }
  /* "-f" keeps libfuse in the foreground. Only the mount point is passed on, so every other mount
     option keeps libfuse's default. */
  char* fuse_arguments[] = {argv[0], "-f", argv[2], NULL};
  return fuse_main(3, fuse_arguments, &operations, NULL);
}
