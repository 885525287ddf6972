/*
 * Lets the app decide where each web download is saved. On download-started, a RunningDownload is
 * attached to the download and its signals are connected. On decide-destination, the app's handler
 * is asked, a private folder is made beside the chosen path and the engine is pointed at a body
 * file inside it. On failed, the reason is recorded. On finished, the body is renamed to a free
 * name at the destination, the folder is removed and the result is reported. A download refused or
 * cancelled before a destination is set reports nothing to the handler.
 */
#include "web_downloads.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app.h"
#include "main_loop.h"
#include "orvel/exit_cleanup.h"
#include "orvel/paths.h"
#include "orvel/private_folder.h"
#include "web_view_policy.h"
#include "window.h"

namespace orvel::gtk {

namespace {

// The engine writes the body and a file of its own next to it: both live in
// a folder that nobody else writes to, so that whatever the engine creates,
// replaces or deletes there is ours alone.
constexpr const char* kBodyName = "body";

// One Owner is shared by every download of a context. Its references are weak, so the connection
// keeps neither the app nor the window alive.
struct Owner {
  std::weak_ptr<GtkApp> app;
  std::weak_ptr<WebWindow> window;
};

// A RunningDownload lives as long as the WebKitDownload it is attached to. Its destructor removes
// a folder still present, as when the download goes away unfinished.
struct RunningDownload {
  std::weak_ptr<GtkApp> app;
  std::weak_ptr<WebWindow> window;
  WebDownload offer;
  std::optional<DownloadDestination> destination;  // set once accepted
  std::optional<PrivateFolder> private_folder;     // set once made
  ExitCleanup cleanup;
  // The first reason wins: a failure set while deciding is not replaced by the engine's.
  std::optional<std::string> failure;

  ~RunningDownload() {
    if (private_folder) remove_private_folder(*private_folder);
  }
};

// "/home/u/a.txt" gives "/home/u", "/a.txt" gives "/", and a bare name gives ".".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string address_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  auto* state = static_cast<RunningDownload*>(data);
  bool destination_set = false;
  guarded("a download's destination", [&] {
    auto app = state->app.lock();
    auto window = state->window.lock();
    // Returning with no destination set leads to the cancel below.
    if (!app || !window || !app->download_handler().decide) return;
    state->offer = WebDownload{window, address_of(download), suggested_name ? suggested_name : ""};
    Result<DownloadDestination> decided = app->download_handler().decide(state->offer);
    if (!decided) return;
    state->destination = std::move(decided).value();
    const std::string parent = parent_of(state->destination->path);
    // Stale folders that ended processes left in the same parent are removed first.
    remove_stale_private_folders(parent, kDownloadFolders);
    Result<PrivateFolder> folder = make_private_folder(parent, kDownloadFolders);
    if (!folder) {
      state->failure = folder.error().message;
      return;
    }
    state->private_folder = folder.value();
    // The clean-up removes the folder if the process ends while the download is still running.
    state->cleanup = ExitCleanup([folder = folder.value()] { remove_private_folder(folder); });
    const std::string body = join_path(state->private_folder->path, kBodyName);
    gchar* uri = g_filename_to_uri(body.c_str(), nullptr, nullptr);
    if (!uri) {
      state->failure = "the download folder's path cannot be given to the web view";
      return;
    }
    // The engine must not replace a file already at the body's path.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    destination_set = true;
  });
  // Refused, or no place for the body: the engine must not choose one.
  if (!destination_set) webkit_download_cancel(download);
  // TRUE tells WebKit that the destination has been handled, so it chooses none itself.
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<RunningDownload*>(data);
  guarded("a failed download", [&] {
    if (!state->failure) state->failure = error && error->message ? error->message : "the download failed";
  });
}

Result<std::string> publish_body(const RunningDownload& state) {
  const std::string body = join_path(state.private_folder->path, kBodyName);
  // Candidates start at the chosen path, and next_path gives the further ones. Each candidate is
  // taken by a rename that never replaces an existing file.
  return name_at_free_path(
      state.destination->path,
      [&](const std::string& candidate) { return rename_without_replacing(body, candidate); },
      state.destination->next_path);
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<RunningDownload*>(data);
  guarded("a finished download", [&] {
    if (!state->destination) {  // refused: the handler knows already
      state->offer.window.reset();
      return;
    }
    Result<std::string> saved = state->failure ? Result<std::string>(Error{*state->failure})
                                               : publish_body(*state);
    // The exit clean-up is disarmed and the optional cleared, so neither the clean-up nor the
    // destructor removes the folder again.
    state->cleanup.release();
    if (state->private_folder) remove_private_folder(*std::exchange(state->private_folder, std::nullopt));
    state->destination.reset();
    if (auto app = state->app.lock(); app && app->download_handler().finished) {
      app->download_handler().finished(state->offer, saved);
    }
    // This drops the strong window reference that the offer held.
    state->offer.window.reset();
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* owner = static_cast<Owner*>(data);
  guarded("a new download", [&] {
    // The state is owned by the download object and is freed when the download is finalized.
    auto* state = new RunningDownload{owner->app, owner->window, {}, std::nullopt, std::nullopt, {}, std::nullopt};
    g_object_set_data_full(G_OBJECT(download), "orvel-download", state,
                           [](gpointer p) { delete static_cast<RunningDownload*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
    // Judged before anything is asked or written: a frame of another origin
    // saves nothing by itself.
    if (!may_start_download(webkit_download_get_web_view(download), download)) {
      webkit_download_cancel(download);
    }
  });
}

}  // namespace

void handle_web_downloads(WebKitWebContext* context, const std::weak_ptr<GtkApp>& app,
                          const std::weak_ptr<WebWindow>& window) {
  // What an ended process (a crash, SIGKILL, a power loss) left: off the
  // main thread, as the Downloads folder may be large or slow.
  if (std::optional<std::string> downloads = download_directory()) {
    // The detached thread gets its own copy of the path.
    std::thread([folder = *downloads] { remove_stale_private_folders(folder, kDownloadFolders); }).detach();
  }
  // The Owner is freed by the closure's destroy notify when the handler is disconnected or the
  // context is finalized.
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                        new Owner{app, window},
                        [](gpointer p, GClosure*) { delete static_cast<Owner*>(p); },
                        GConnectFlags(0));
}

}  // namespace orvel::gtk
