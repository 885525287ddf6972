// A download's body on its way to disk: a temporary file inside the download
// folder that receives the body as it arrives and takes its real name only
// once the whole body is there. Until then nothing carries the chosen name,
// so a failed transfer leaves no file that looks complete. The temporary file
// is unnamed where the file system allows it. Elsewhere it is a short-named
// file in a private folder of this process (orvel/private_folder.h): it fits
// any name limit, it is removed when the program is ended (Quit, SIGTERM,
// SIGINT, SIGHUP) before the download is done, and what a crash or SIGKILL
// left is swept like any other stale private folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/invoke/file_writing.h"
#include "orvel/exit_cleanup.h"
#include "orvel/private_folder.h"
#include "orvel/result.h"

namespace tovlen {

class PartFile {
 public:
  // Creates an unnamed file in `folder`, or a private folder there with the
  // file inside.
  static orvel::Result<PartFile> create(const std::string& folder);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  // Removes the temporary file unless it has been published.
  ~PartFile();

  orvel::Status write(const char* data, std::size_t size);

  // Closes the file and gives it the name `path`, or the next free name when
  // `path` exists by then; an existing file is never replaced. Gives the
  // path used.
  orvel::Result<std::string> publish(std::string path);

 private:
  PartFile(FileDescriptor file, std::optional<orvel::PrivateFolder> private_folder);
  void remove_private_folder();

  FileDescriptor file_;
  std::optional<orvel::PrivateFolder> private_folder_;  // none: unnamed
  // Removes the private folder if the process ends first.
  orvel::ExitCleanup removal_at_exit_;
  bool published_ = false;
};

}  // namespace tovlen
