#include "app/invoke/download_file_by_binary.h"

#include "app/invoke/download_steps.h"
#include "app/invoke/part_file.h"

namespace tovlen {

namespace {

// The bytes go to a temporary file that takes the chosen name only once they
// are all written, as a fetched body does: a write that fails or is cut short
// by the end of the program leaves nothing that looks complete.
orvel::Status save_bytes(const BinaryDownloadParams& params) {
  orvel::Result<DownloadTarget> target = choose_download_target(params.filename);
  if (!target) return target.error();
  orvel::Result<PartFile> part = PartFile::create(target.value().folder);
  if (!part) return part.error();
  const auto& bytes = params.binary;
  if (orvel::Status written = part.value().write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      !written) {
    return written.error();
  }
  orvel::Result<std::string> saved = part.value().publish(target.value().path);
  if (!saved) return saved.error();
  return {};
}

}  // namespace

orvel::Status download_file_by_binary(orvel::AppHandle app, BinaryDownloadParams params) {
  orvel::Result<orvel::Window> window = find_main_window(app);
  if (!window) return window.error();
  show_start_toast(window.value());
  return show_closing_toast(window.value(), save_bytes(params));
}

}  // namespace tovlen
