// Writing files: a descriptor that closes itself, and whole writes.
#pragma once

#include <cstddef>

#include "orvel/result.h"

namespace tovlen {

// An open file descriptor that closes itself.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();
  // Closes now, reporting what the system says (some file systems report a
  // failed write only here).
  orvel::Status close();

 private:
  int fd_ = -1;
};

// Writes every byte, retrying interrupted and short writes. A write that
// takes no byte fails with "failed to write whole buffer".
orvel::Status write_all(int fd, const char* data, std::size_t size);

}  // namespace tovlen
