// A download's body on its way to disk: a hidden temporary file inside the
// download folder that receives the body as it arrives and takes its real
// name only once the whole body is there. Until then nothing carries the
// chosen name, so a failed transfer leaves no file that looks complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/invoke/file_writing.h"
#include "orvel/result.h"

namespace tovlen {

class PartFile {
 public:
  // Creates ".<name>.<random>.part" in `folder`; the name is shortened when
  // the temporary name would be too long for the file system.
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

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  PartFile(FileDescriptor file, std::string temporary_path);

  FileDescriptor file_;
  std::string temporary_path_;
  bool published_ = false;
};

}  // namespace tovlen
