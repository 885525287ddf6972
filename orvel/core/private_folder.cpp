#include "orvel/private_folder.h"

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

namespace orvel {

// The mark is made under another name and renamed once locked, so that no
// sweep ever sees it unlocked.
const PrivateFolderKind kDownloadFolders{".download-", "orvel-download.lock",
                                         "orvel private download folder\n"};

namespace {

constexpr std::size_t kRandomPartLength = 6;  // mkdtemp's XXXXXX
constexpr std::string_view kUnlockedSuffix = ".new";

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool has_folder_name(std::string_view name, const PrivateFolderKind& kind) {
  const std::string_view prefix = kind.prefix;
  if (name.size() != prefix.size() + kRandomPartLength) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size())) {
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
  ::rewinddir(dir);  // the duplicate shares its position with `folder`
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

// Removes what `folder` holds but the entry `kept` (none when empty),
// descending only into real folders, each reached through a descriptor of
// its own.
void remove_contents(int folder, std::string_view kept = {}) {
  for (const std::string& name : entry_names(folder)) {
    if (name == kept) continue;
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

// Empties `folder` and then removes its mark, unless something could not go
// (a file that another process still holds open, on a file system that
// keeps it under a hidden name): the mark stays for a later sweep then. The
// lock must have been given up.
void empty_marked_folder(int folder, const std::string& mark_name) {
  remove_contents(folder, mark_name);
  if (entry_names(folder) == std::vector<std::string>{mark_name}) ::unlinkat(folder, mark_name.c_str(), 0);
}

// True when `folder` is this user's, bears the mark and its lock could be
// taken now; the lock is held by `lock` then.
bool is_abandoned(int folder, const PrivateFolderKind& kind, Descriptor& lock) {
  struct stat folder_info {};
  if (::fstat(folder, &folder_info) != 0 || folder_info.st_uid != ::geteuid()) return false;
  lock.fd = ::openat(folder, kind.mark_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock.fd < 0) return false;
  struct stat info {};
  const std::string_view content = kind.mark_content;
  if (::fstat(lock.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) != content.size()) {
    return false;
  }
  std::vector<char> read(content.size());
  if (::pread(lock.fd, read.data(), read.size(), 0) != static_cast<ssize_t>(read.size()) ||
      std::string_view(read.data(), read.size()) != content) {
    return false;
  }
  return ::flock(lock.fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

Result<PrivateFolder> make_private_folder(const std::string& parent, const PrivateFolderKind& kind) {
  std::string path = join_path(parent, kind.prefix + "XXXXXX");
  if (!::mkdtemp(path.data())) return Error{os_error_text(errno)};
  PrivateFolder made{std::move(path), kind.mark_name, -1};
  auto fail = [&](int code) -> Result<PrivateFolder> {
    remove_private_folder(made);
    return Error{os_error_text(code)};
  };
  Descriptor folder(::open(made.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) return fail(errno);
  const std::string unlocked_name = kind.mark_name + std::string(kUnlockedSuffix);
  made.lock_fd =
      ::openat(folder.fd, unlocked_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made.lock_fd < 0) return fail(errno);
  const std::string_view content = kind.mark_content;
  if (::flock(made.lock_fd, LOCK_EX) != 0 ||
      ::write(made.lock_fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      ::renameat(folder.fd, unlocked_name.c_str(), folder.fd, kind.mark_name.c_str()) != 0) {
    return fail(errno);
  }
  return made;
}

void remove_private_folder(const PrivateFolder& folder) {
  Descriptor own(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.lock_fd >= 0) ::close(folder.lock_fd);
  if (own.fd < 0) return;
  empty_marked_folder(own.fd, folder.mark_name);
  own.close();
  ::rmdir(folder.path.c_str());
}

void remove_stale_private_folders(const std::string& parent, const PrivateFolderKind& kind) {
  Descriptor container(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (container.fd < 0) return;
  for (const std::string& name : entry_names(container.fd)) {
    if (!has_folder_name(name, kind)) continue;
    Descriptor folder(::openat(container.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) continue;
    Descriptor lock(-1);
    if (!is_abandoned(folder.fd, kind, lock)) continue;
    lock.close();  // an open mark could not be deleted whole (see the header)
    // Through the folder's own descriptor: should the name be taken again
    // meanwhile, the new folder is not emptied, and being marked it is not
    // empty, so the last step fails for it.
    empty_marked_folder(folder.fd, kind.mark_name);
    folder.close();
    ::unlinkat(container.fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace orvel
