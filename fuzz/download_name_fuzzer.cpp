// A page's file name through the name check and the free-name search, in a
// real folder: whatever the page sends, the chosen path must be one plain
// file directly inside the download folder at which nothing exists, also
// when the name and the next one are already taken.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/invoke/file_name_check.h"
#include "orvel/paths.h"
#include "util/free_download_path.h"

namespace {

const std::string& download_folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tovlen-fuzz-downloads-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    // Every entry is removed again after its input, so the folder is empty.
    std::atexit([] { ::rmdir(download_folder().c_str()); });
    return std::string(pattern);
  }();
  return folder;
}

// The path must name an entry directly inside the folder, by a plain name.
void require_inside_folder(const std::string& path) {
  const std::string& folder = download_folder();
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
      path[folder.size()] != '/') {
    std::abort();
  }
  const std::string_view name = std::string_view(path).substr(folder.size() + 1);
  if (name.find('/') != std::string_view::npos || name == "." || name == "..") std::abort();
}

bool take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view filename(reinterpret_cast<const char*>(data), size);
  const auto name = tovlen::checked_file_name(filename);
  if (!name) return 0;

  const std::string wanted = orvel::join_path(download_folder(), name.value());
  require_inside_folder(wanted);
  if (tovlen::free_download_path(wanted) != wanted) std::abort();  // nothing is taken yet

  // With the wanted name taken, and then the name it gave way to as well.
  if (!take(wanted)) return 0;  // a name the file system refuses
  const std::string first = tovlen::free_download_path(wanted);
  require_inside_folder(first);
  if (first == wanted || orvel::path_exists(first)) std::abort();
  std::string second;
  if (take(first)) {
    second = tovlen::free_download_path(wanted);
    require_inside_folder(second);
    if (second == first || second == wanted || orvel::path_exists(second)) std::abort();
    ::unlink(first.c_str());
  }
  ::unlink(wanted.c_str());
  return 0;
}
