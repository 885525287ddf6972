// Downloads that a window's web view starts by itself: attachment responses,
// responses it cannot show, the default action of download links. The shell
// never lets the engine pick or replace a path: it offers each one to the
// program's download handler, writes the body to a temporary file of its own
// and gives it the program's name only when the whole body is there.
#pragma once

#include <functional>
#include <string>

#include "orvel/file_publish.h"
#include "orvel/result.h"
#include "orvel/window.h"

namespace orvel {

struct WebDownload {
  // The window whose web view started it.
  Window window;
  std::string url;
  // The name the response or the link asks for (Content-Disposition, the
  // download attribute), else the last segment of the address; untrusted.
  std::string suggested_name;
};

// Where the finished file goes: `path`, or, when that has been taken by the
// time the body is complete, the first free one of the paths `next_path`
// leads to. The temporary file lives in the same folder.
struct DownloadDestination {
  std::string path;
  NextPath next_path;
};

// Both run on the main thread.
struct DownloadHandler {
  // Asked once per download, before the body is written anywhere. An error
  // refuses it: nothing is written and `finished` is not called.
  std::function<Result<DownloadDestination>(const WebDownload& download)> decide;
  // Once for every download that `decide` accepted: the path the file got,
  // or why nothing was saved (nothing is left behind then).
  std::function<void(const WebDownload& download, const Result<std::string>& saved)> finished;
};

}  // namespace orvel
