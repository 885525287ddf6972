#include "app/invoke/file_writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "orvel/paths.h"
#include "util/free_download_path.h"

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
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

orvel::Result<std::string> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string chosen = path;
  FileDescriptor file;
  for (;;) {
    // O_EXCL: a file that appeared since the name was chosen is never opened.
    const int fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file = FileDescriptor(fd);
      break;
    }
    if (errno != EEXIST) return orvel::Error{orvel::os_error_text(errno)};
    chosen = free_download_path(chosen);
  }
  orvel::Status written = write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (written) written = file.close();
  if (!written) {
    (void)file.close();
    ::unlink(chosen.c_str());
    return written.error();
  }
  return chosen;
}

}  // namespace tovlen
