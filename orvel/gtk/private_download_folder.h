// The private folder in which the engine writes one download's body, beside
// the file it will become. While its download runs, the owning process holds
// an exclusive lock on a marked file inside it; the kernel drops the lock
// when the process ends in any way, a crash or SIGKILL too. So a folder whose
// lock can be taken was left by a process that is gone, and is removed.
#pragma once

#include <string>

#include "orvel/result.h"

namespace orvel::gtk {

struct PrivateDownloadFolder {
  std::string path;
  // Holds the lock; close it only once the folder is gone.
  int lock_fd = -1;
};

// Makes ".download-XXXXXX" in `parent`, locked before it bears its mark.
Result<PrivateDownloadFolder> make_private_download_folder(const std::string& parent);

// Removes the folder and all in it, never following a symbolic link. Plain
// system calls only: it runs at the end of the process too.
void remove_private_download_folder(const std::string& path);

// Removes each private download folder in `parent` whose lock no process
// holds. A folder without the mark (a user's own, one still being made) is
// left alone.
void remove_stale_download_folders(const std::string& parent);

}  // namespace orvel::gtk
