/*
 * Holds the steps that both download commands share. choose_download_target checks the page's name
 * and shortens it for the folder's file system, leaving room for a numbered free name. It then
 * takes the first path at which nothing exists. A start toast and a closing toast bracket each
 * command's work.
 */
#include "app/invoke/download_steps.h"

#include <algorithm>

#include "app/invoke/file_name_check.h"
#include "app/invoke/file_name_length.h"
#include "orvel/paths.h"
#include "util/download_message.h"
#include "util/free_download_path.h"
#include "util/page_toast.h"

namespace tovlen {

namespace {

// A taken name gives way to one with "-" and a number of up to 10 digits
// (free_download_path): whichever the download gets must fit too.
constexpr std::size_t kFreeNameNumberRoom = 11;

}  // namespace

orvel::Result<orvel::Window> find_main_window(const orvel::AppHandle& app) {
  if (std::optional<orvel::Window> window = orvel::find_window(app, kMainWindowLabel)) return *window;
  return orvel::Error{"the main window `wexo` does not exist, so nothing can be downloaded"};
}

orvel::Result<DownloadTarget> choose_download_target(std::string_view filename) {
  std::optional<std::string> folder = orvel::download_directory();
  if (!folder) return orvel::Error{"the Downloads folder cannot be determined (no home folder is known)"};
  orvel::Result<std::string> checked = checked_file_name(filename);
  if (!checked) return checked.error();
  // 11 bytes are kept for "-" and the digits, so with 255 the name gets 244. The floor of 12 stops
  // the subtraction from wrapping and leaves at least 1 byte.
  const std::size_t longest = std::max(longest_file_name(*folder), kFreeNameNumberRoom + 1);
  std::string name = fitted_file_name(checked.value(), longest - kFreeNameNumberRoom);
  std::string path = free_download_path(orvel::join_path(*folder, name));
  return DownloadTarget{std::move(*folder), std::move(name), std::move(path)};
}

orvel::Status show_closing_toast(const orvel::Window& window, orvel::Status outcome) {
  // The toast follows the outcome: a Status that holds no error gives Success.
  show_page_toast(window, download_message(outcome ? DownloadMessageKind::Success
                                                   : DownloadMessageKind::Failure));
  return outcome;
}

void show_start_toast(const orvel::Window& window) {
  show_page_toast(window, download_message(DownloadMessageKind::Start));
}

}  // namespace tovlen
