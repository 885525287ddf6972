/*
 * Gives each test a private home, and answers questions about the file system under a folder. The
 * constructor makes a fresh folder with mkdtemp, lays out home, config and the Downloads folder
 * inside it, and then changes HOME, XDG_CONFIG_HOME, LANG and the proxy variables for the whole
 * process. The destructor removes that whole tree. The environment variables are not restored, so
 * the next DownloadEnvironment overwrites them. The two probes create and remove files in the
 * folder they test.
 */
#include "support/download_environment.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace downloads_test {

DownloadEnvironment::DownloadEnvironment() {
  // mkdtemp rewrites the six X's in place, so it needs the string's own writable buffer; data() on
  // a non-const string gives one.
  std::string pattern = (std::filesystem::temp_directory_path() / "tovlen-downloads-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const std::string home = root_ + "/home";
  const std::string config = root_ + "/config";
  downloads_ = home + "/Fetched files";
  // create_directories also makes home, the parent of the Downloads folder.
  std::filesystem::create_directories(downloads_);
  std::filesystem::create_directories(config);
  // $HOME is written literally and is expanded later against the HOME set just below.
  write_file(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                         "XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  // The tests talk to 127.0.0.1 directly, never through a proxy of the host.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

DownloadEnvironment::~DownloadEnvironment() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> DownloadEnvironment::downloaded_names() const {
  std::vector<std::string> names;
  // The iterator skips "." and "..", but dot-files are listed. It throws if the folder no longer
  // exists.
  for (const auto& entry : std::filesystem::directory_iterator(downloads_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted so that tests can compare with a fixed list, such as {"report-1.pdf", "report.pdf"}.
  std::sort(names.begin(), names.end());
  return names;
}

bool takes_names_of_255_bytes(const std::string& folder) {
  const std::string longest = folder + "/" + std::string(255, 'n');
  // O_EXCL makes the open fail if the name already exists, so no existing file is taken over or
  // unlinked.
  const int made = ::open(longest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return false;
  ::close(made);
  ::unlink(longest.c_str());
  struct stat ignored;
  // A 256-byte name must fail with ENAMETOOLONG; any other result counts as another kind of file
  // system. errno is read only after stat has failed.
  return ::stat((longest + "n").c_str(), &ignored) != 0 && errno == ENAMETOOLONG;
}

bool makes_unnamed_files(const std::string& folder) {
  // With O_TMPFILE the path names a folder, and the file made in it has no name; closing the
  // descriptor drops it.
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) return false;
  ::close(unnamed);
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace downloads_test
