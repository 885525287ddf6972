// The web view's own downloads (attachments, responses it cannot show, links
// that no rule of the page script took): named by the same rules as the page
// commands' files, with the same toasts in the window that started them.
#pragma once

#include <string>

#include "orvel/download.h"

namespace tovlen {

// Shows the Start toast and chooses the file: the checked name (the one the
// address gives when none was suggested) in the Downloads folder, at the
// first free path. A name or folder that cannot be
// used refuses the download, with the Failure toast.
orvel::Result<orvel::DownloadDestination> decide_web_view_download(const orvel::WebDownload& download);

// Shows the Success or the Failure toast.
void end_web_view_download(const orvel::WebDownload& download, const orvel::Result<std::string>& saved);

orvel::DownloadHandler web_view_download_handler();

}  // namespace tovlen
