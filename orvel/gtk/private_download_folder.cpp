#include "private_download_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvel/paths.h"

namespace orvel::gtk {

namespace {

constexpr std::string_view kFolderPrefix = ".download-";
constexpr std::size_t kRandomPartLength = 6;  // mkdtemp's XXXXXX
// The mark: a file of this name and exactly this content. Made under the
// other name and renamed once locked, so that no sweep ever sees it unlocked.
constexpr const char* kLockName = "orvel-download.lock";
constexpr const char* kUnlockedLockName = "orvel-download.lock.new";
constexpr std::string_view kLockContent = "orvel private download folder\n";

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool is_private_folder_name(std::string_view name) {
  if (name.size() != kFolderPrefix.size() + kRandomPartLength) return false;
  if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix) return false;
  for (const char c : name.substr(kFolderPrefix.size())) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

std::vector<std::string> entry_names(int folder) {
  std::vector<std::string> names;
  const int listing = ::dup(folder);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

// Removes what `folder` holds, descending only into real folders, each
// reached through a descriptor of its own.
void remove_contents(int folder) {
  for (const std::string& name : entry_names(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.fd < 0) continue;
      remove_contents(inner.fd);
      ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(folder, name.c_str(), 0);
    }
  }
}

// True when `folder` bears the mark and its lock could be taken now; the
// lock is held by `lock` then.
bool is_abandoned(int folder, Descriptor& lock) {
  lock.fd = ::openat(folder, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock.fd < 0) return false;
  struct stat info {};
  if (::fstat(lock.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) != kLockContent.size()) {
    return false;
  }
  char content[64];
  if (::pread(lock.fd, content, kLockContent.size(), 0) != static_cast<ssize_t>(kLockContent.size()) ||
      std::string_view(content, kLockContent.size()) != kLockContent) {
    return false;
  }
  return ::flock(lock.fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

Result<PrivateDownloadFolder> make_private_download_folder(const std::string& parent) {
  std::string path = join_path(parent, std::string(kFolderPrefix) + "XXXXXX");
  if (!::mkdtemp(path.data())) return Error{os_error_text(errno)};
  auto fail = [&](int code) -> Result<PrivateDownloadFolder> {
    remove_private_download_folder(path);
    return Error{os_error_text(code)};
  };
  Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return fail(errno);
  const int lock =
      ::openat(folder.fd, kUnlockedLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return fail(errno);
  if (::flock(lock, LOCK_EX) != 0 ||
      ::write(lock, kLockContent.data(), kLockContent.size()) != static_cast<ssize_t>(kLockContent.size()) ||
      ::renameat(folder.fd, kUnlockedLockName, folder.fd, kLockName) != 0) {
    const int code = errno;
    ::close(lock);
    return fail(code);
  }
  return PrivateDownloadFolder{std::move(path), lock};
}

void remove_private_download_folder(const std::string& path) {
  {
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return;
    remove_contents(folder.fd);
  }
  ::rmdir(path.c_str());
}

void remove_stale_download_folders(const std::string& parent) {
  Descriptor downloads(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (downloads.fd < 0) return;
  for (const std::string& name : entry_names(downloads.fd)) {
    if (!is_private_folder_name(name)) continue;
    Descriptor folder(::openat(downloads.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) continue;
    Descriptor lock(-1);
    if (!is_abandoned(folder.fd, lock)) continue;
    // Through the folder's own descriptor: should the name be taken again
    // meanwhile, the new folder is not emptied, and being marked it is not
    // empty, so the last step fails for it.
    remove_contents(folder.fd);
    ::unlinkat(downloads.fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace orvel::gtk
