/*
 * FileDescriptor owns one descriptor, with -1 meaning none. Moves hand it over through release(),
 * and close() or the destructor gives it back to the system. write_all repeats writes until the
 * whole buffer is written.
 */
#include "app/invoke/file_writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "orvel/paths.h"

namespace tovlen {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() { (void)close(); }

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

orvel::Status FileDescriptor::close() {
  if (fd_ < 0) return {};
  // Releasing first leaves fd_ at -1 whatever ::close reports, so the destructor never closes the
  // same number twice.
  const int fd = release();
  // On Linux the descriptor is gone even when close is interrupted; retrying
  // could close another thread's new descriptor.
  if (::close(fd) != 0 && errno != EINTR) return orvel::Error{orvel::os_error_text(errno)};
  return {};
}

orvel::Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return orvel::Error{orvel::os_error_text(errno)};
    }
    if (written == 0) return orvel::Error{"failed to write whole buffer"};
    data += written;
    // For example, writing 10 bytes of which 4 are taken leaves 6 bytes, which are sent from
    // data+4.
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace tovlen
