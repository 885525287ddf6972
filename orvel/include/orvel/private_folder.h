// A folder that only this process writes to, beside the files it serves (a
// download's body beside the file it will become, the tray's icon in the
// runtime folder). While the folder lives, its process holds an exclusive
// lock on a marked file inside it; the kernel drops the lock when the process
// ends in any way, a crash or SIGKILL too. So a folder whose lock can be
// taken was left by a process that is gone, and is removed.
#pragma once

#include <string>

#include "orvel/result.h"

namespace orvel {

// What tells one kind of private folder from every other folder: its name is
// `prefix` and six letters or digits (as mkdtemp makes them), and it holds a
// file named `mark_name` of exactly `mark_content`, which is the lock.
struct PrivateFolderKind {
  std::string prefix;
  std::string mark_name;
  std::string mark_content;
};

// In the Downloads folder: the web view's download bodies, and the commands'
// part files where the file system has no unnamed files.
extern const PrivateFolderKind kDownloadFolders;

struct PrivateFolder {
  std::string path;
  std::string mark_name;
  // Holds the lock; it is given up only by remove_private_folder.
  int lock_fd = -1;
};

// Makes a folder of `kind` in `parent`, locked before it bears its mark.
Result<PrivateFolder> make_private_folder(const std::string& parent, const PrivateFolderKind& kind);

// Gives up the lock and removes the folder and all in it, never following a
// symbolic link. The lock goes first: some file systems (FUSE, NFS) keep an
// open file that is deleted under a hidden name, and the folder could not
// go. The mark goes last, only once the rest is gone, so that a folder that
// could not be emptied is still known to a later sweep. Plain system calls
// only: it runs at the end of the process too.
void remove_private_folder(const PrivateFolder& folder);

// Removes each folder of `kind` in `parent` that belongs to this user and
// whose lock no process holds. A folder without the mark (a user's own, one
// still being made) is left alone.
void remove_stale_private_folders(const std::string& parent, const PrivateFolderKind& kind);

}  // namespace orvel
