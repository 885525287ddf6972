#include "app/invoke/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "orvel/file_publish.h"
#include "orvel/paths.h"
#include "util/free_download_path.h"

namespace tovlen {

namespace {

constexpr const char* kPartName = "download.part";

std::string part_path(const orvel::PrivateFolder& folder) { return orvel::join_path(folder.path, kPartName); }

}  // namespace

PartFile::PartFile(FileDescriptor file, std::optional<orvel::PrivateFolder> private_folder)
    : file_(std::move(file)), private_folder_(std::move(private_folder)) {
  // The shell ends the process without running destructors, from whatever a
  // worker is doing (blocked in a write to a slow disk, say).
  if (private_folder_) {
    removal_at_exit_ = orvel::ExitCleanup([folder = *private_folder_] { orvel::remove_private_folder(folder); });
  }
}

PartFile::PartFile(PartFile&& other) noexcept
    : file_(std::move(other.file_)),
      private_folder_(std::exchange(other.private_folder_, std::nullopt)),
      removal_at_exit_(std::move(other.removal_at_exit_)),
      published_(other.published_) {
  other.published_ = true;  // the moved-from object owns no file any more
}

PartFile::~PartFile() {
  if (!published_) (void)file_.close();
  remove_private_folder();
}

void PartFile::remove_private_folder() {
  if (!private_folder_) return;
  removal_at_exit_.release();
  orvel::remove_private_folder(*std::exchange(private_folder_, std::nullopt));
}

orvel::Result<PartFile> PartFile::create(const std::string& folder) {
  // Best an unnamed file in the folder: whatever ends the process (Quit, a
  // crash), nothing of an unfinished download is left behind.
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) return PartFile(FileDescriptor(unnamed), std::nullopt);
  // What a killed run left goes before this run adds its own.
  orvel::remove_stale_private_folders(folder, orvel::kDownloadFolders);
  orvel::Result<orvel::PrivateFolder> made = orvel::make_private_folder(folder, orvel::kDownloadFolders);
  if (!made) return made.error();
  const std::string path = part_path(made.value());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int code = errno;
    orvel::remove_private_folder(made.value());
    return orvel::Error{orvel::os_error_text(code)};
  }
  return PartFile(FileDescriptor(fd), std::move(made).value());
}

orvel::Status PartFile::write(const char* data, std::size_t size) {
  return write_all(file_.get(), data, size);
}

orvel::Result<std::string> PartFile::publish(std::string path) {
  const bool unnamed = !private_folder_;
  if (!unnamed) {
    if (orvel::Status closed = file_.close(); !closed) return closed.error();
  }
  orvel::Result<std::string> named = orvel::name_at_free_path(
      std::move(path),
      [&](const std::string& candidate) {
        return unnamed ? orvel::link_without_replacing(file_.get(), candidate)
                       : orvel::rename_without_replacing(part_path(*private_folder_), candidate);
      },
      free_download_path);
  if (!named) return named.error();
  path = std::move(named).value();
  published_ = true;
  remove_private_folder();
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
