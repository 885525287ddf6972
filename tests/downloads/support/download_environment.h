// A private home for one test: HOME and XDG_CONFIG_HOME in a fresh temporary
// folder, a user-dirs file that names the Downloads folder, no proxy, and
// English texts unless the test sets LANG. Everything is removed afterwards.
#pragma once

#include <string>
#include <vector>

namespace downloads_test {

class DownloadEnvironment {
 public:
  DownloadEnvironment();
  ~DownloadEnvironment();
  DownloadEnvironment(const DownloadEnvironment&) = delete;
  DownloadEnvironment& operator=(const DownloadEnvironment&) = delete;

  const std::string& root() const { return root_; }
  // The Downloads folder that user-dirs.dirs names (it exists).
  const std::string& downloads() const { return downloads_; }
  std::string download_path(const std::string& name) const { return downloads_ + "/" + name; }

  // The names in the Downloads folder, sorted, hidden ones included.
  std::vector<std::string> downloaded_names() const;

 private:
  std::string root_;
  std::string downloads_;
};

// What the file system under `folder` offers, for cases written for one
// kind: names of 255 bytes and no more; unnamed files (O_TMPFILE).
bool takes_names_of_255_bytes(const std::string& folder);
bool makes_unnamed_files(const std::string& folder);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace downloads_test
