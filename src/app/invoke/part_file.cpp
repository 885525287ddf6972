#include "app/invoke/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "app/invoke/file_name_length.h"
#include "orvel/file_publish.h"
#include "orvel/paths.h"
#include "util/free_download_path.h"

namespace tovlen {

namespace {

// Leaves room in a 255-byte file name for "." + name + "." + 16 hex digits +
// ".part".
constexpr std::size_t kLongestNamePart = 255 - 23;

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

}  // namespace

PartFile::PartFile(FileDescriptor file, std::string temporary_path)
    : file_(std::move(file)), temporary_path_(std::move(temporary_path)) {
  // The shell ends the process without running destructors, from whatever a
  // worker is doing (blocked in a write to a slow disk, say).
  if (!temporary_path_.empty()) {
    removal_at_exit_ = orvel::ExitCleanup([path = temporary_path_] { ::unlink(path.c_str()); });
  }
}

PartFile::PartFile(PartFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_path_(std::move(other.temporary_path_)),
      removal_at_exit_(std::move(other.removal_at_exit_)),
      published_(other.published_) {
  other.published_ = true;  // the moved-from object owns no file any more
}

PartFile::~PartFile() {
  if (published_) return;
  (void)file_.close();
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

orvel::Result<PartFile> PartFile::create(const std::string& folder, std::string_view name) {
  // Best an unnamed file in the folder: whatever ends the process (Quit, a
  // crash), nothing of an unfinished download is left behind.
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return PartFile(FileDescriptor(unnamed), std::string());
  // File systems without unnamed files get a hidden named one.
  const std::string prefix = "." + std::string(cut_at_character(name, kLongestNamePart)) + ".";
  for (;;) {
    std::string path = orvel::join_path(folder, prefix + random_suffix() + ".part");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return PartFile(FileDescriptor(fd), std::move(path));
    if (errno != EEXIST) return orvel::Error{orvel::os_error_text(errno)};
  }
}

orvel::Status PartFile::write(const char* data, std::size_t size) {
  return write_all(file_.get(), data, size);
}

orvel::Result<std::string> PartFile::publish(std::string path) {
  const bool unnamed = temporary_path_.empty();
  if (!unnamed) {
    if (orvel::Status closed = file_.close(); !closed) return closed.error();
  }
  orvel::Result<std::string> named = orvel::name_at_free_path(
      std::move(path),
      [&](const std::string& candidate) {
        return unnamed ? orvel::link_without_replacing(file_.get(), candidate)
                       : orvel::rename_without_replacing(temporary_path_, candidate);
      },
      free_download_path);
  if (!named) return named.error();
  path = std::move(named).value();
  published_ = true;
  removal_at_exit_.release();
  if (unnamed) {
    // The file has its name; a failing close is still a failed write.
    if (orvel::Status closed = file_.close(); !closed) {
      ::unlink(path.c_str());
      return closed.error();
    }
  }
  return path;
}

}  // namespace tovlen
