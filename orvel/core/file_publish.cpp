/*
 * Gives a file a name without replacing one already there. A path is renamed with renameat2 and
 * RENAME_NOREPLACE, and an open descriptor is linked through its /proc/self/fd entry.
 * name_at_free_path tries the names next_path yields for as long as the naming step reports
 * EEXIST.
 */
#include "orvel/file_publish.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>

#include "orvel/paths.h"

namespace orvel {

int rename_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only errors meaning the call or flag is unsupported fall back to link and unlink; link refuses
  // an existing target with EEXIST, so the fallback keeps the same rule.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int link_without_replacing(int fd, const std::string& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

Result<std::string> name_at_free_path(std::string path,
                                      const std::function<int(const std::string&)>& name_at,
                                      const NextPath& next_path) {
  for (;;) {
    const int error = name_at(path);
    if (error == 0) return path;
    if (error != EEXIST) return Error{os_error_text(error)};
    path = next_path(path);
  }
}

}  // namespace orvel
