// The steps that both download commands share: finding the window that shows
// the toasts, choosing where the file goes, and the closing toast.
#pragma once

#include <string>
#include <string_view>

#include "orvel/app.h"
#include "orvel/result.h"
#include "orvel/window.h"

namespace tovlen {

inline constexpr std::string_view kMainWindowLabel = "wexo";

// The main window, or the text the call is rejected with when there is none
// (no toast can be shown then).
orvel::Result<orvel::Window> find_main_window(const orvel::AppHandle& app);

// Where a download is saved: one plain file name directly inside the user's
// Downloads folder, and the first path from it on at which nothing exists.
struct DownloadTarget {
  std::string folder;
  std::string name;
  std::string path;
};

// Checks the page's file name, shortens it when the file system could not
// hold it (or the free name made from it), and chooses the free path for it.
orvel::Result<DownloadTarget> choose_download_target(std::string_view filename);

// Queues the Success or the Failure toast for `outcome` and gives `outcome`
// back, so that the toast is queued before the call's answer.
orvel::Status show_closing_toast(const orvel::Window& window, orvel::Status outcome);

// Queues the Start toast.
void show_start_toast(const orvel::Window& window);

}  // namespace tovlen
