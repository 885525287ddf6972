// A download's body on its way to disk: a temporary file inside the download
// folder that receives the body as it arrives and takes its real name only
// once the whole body is there. Until then nothing carries the chosen name,
// so a failed transfer leaves no file that looks complete. The temporary file
// is unnamed where the file system allows it, else a hidden named one, which
// is removed also when the program is ended (Quit, SIGTERM, SIGINT, SIGHUP)
// before the download is done.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/invoke/file_writing.h"
#include "orvel/exit_cleanup.h"
#include "orvel/result.h"

namespace tovlen {

class PartFile {
 public:
  // Creates an unnamed file in `folder`, or ".<name>.<random>.part" there
  // (the name shortened when it would be too long for the file system).
  static orvel::Result<PartFile> create(const std::string& folder, std::string_view name);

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
  PartFile(FileDescriptor file, std::string temporary_path);

  FileDescriptor file_;
  std::string temporary_path_;  // empty: unnamed
  // Removes the named temporary file if the process ends first.
  orvel::ExitCleanup removal_at_exit_;
  bool published_ = false;
};

}  // namespace tovlen
