// Writing new files into the download folder without ever replacing or
// truncating a file that exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

// Creates a new file at `path` and writes `bytes` into it. When `path` has
// been taken in the meantime, the next free path is taken instead. Gives the
// path written; on failure the file it created is removed again, so no file
// that looks whole but is cut short remains.
orvel::Result<std::string> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tovlen
