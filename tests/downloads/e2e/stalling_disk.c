/* Preloaded into the program by the end-to-end download tests, to stand in
 * for disks that the tests cannot have:
 *
 * TOVLEN_TEST_NO_UNNAMED_FILES=1  open() with O_TMPFILE fails with EOPNOTSUPP,
 *                                 as on file systems without unnamed files.
 * TOVLEN_TEST_STALL_IN=<folder>   a write to a file inside <folder> takes the
 *                                 first 64 KiB of the file, then never returns
 *                                 (a disk that stops answering mid-write);
 * TOVLEN_TEST_STALL_MARK=<path>   created when a write has stalled.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kWrittenBeforeStall = 64 * 1024 };

static int refuses_unnamed(int flags) {
  const char* value = getenv("TOVLEN_TEST_NO_UNNAMED_FILES");
  return (flags & O_TMPFILE) == O_TMPFILE && value && strcmp(value, "1") == 0;
}

typedef int (*open_function)(const char*, int, ...);
typedef ssize_t (*write_function)(int, const void*, size_t);

/* The next definition of `name` (libc's), as a function pointer: the copy
 * keeps the conversion from an object pointer out of the language's rules. */
static void next_definition(const char* name, void* function, size_t size) {
  void* symbol = dlsym(RTLD_NEXT, name);
  memcpy(function, &symbol, size);
}

static int forward_open(const char* name, const char* path, int flags, va_list rest) {
  open_function real;
  next_definition(name, &real, sizeof real);
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) mode = va_arg(rest, mode_t);
  if (refuses_unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = forward_open("open", path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = forward_open("open64", path, flags, rest);
  va_end(rest);
  return fd;
}

/* True when `fd` is a file inside the folder named by TOVLEN_TEST_STALL_IN. */
static int in_stalling_folder(int fd) {
  const char* folder = getenv("TOVLEN_TEST_STALL_IN");
  if (!folder || !*folder) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return 0;
  target[length] = '\0';
  const size_t folder_length = strlen(folder);
  return strncmp(target, folder, folder_length) == 0 && target[folder_length] == '/';
}

static void stall(void) {
  const char* mark = getenv("TOVLEN_TEST_STALL_MARK");
  if (mark) {
    FILE* file = fopen(mark, "w");
    if (file) fclose(file);
  }
  for (;;) pause();
}

ssize_t write(int fd, const void* data, size_t size) {
  static write_function real;
  if (!real) next_definition("write", &real, sizeof real);
  if (size == 0 || !in_stalling_folder(fd)) return real(fd, data, size);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= kWrittenBeforeStall) stall();
  const size_t room = (size_t)(kWrittenBeforeStall - (at < 0 ? 0 : at));
  return real(fd, data, size < room ? size : room);
}
