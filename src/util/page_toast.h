// Showing a short message over the page of a window.
#pragma once

#include <string_view>

#include "orvel/window.h"

namespace tovlen {

// Queues a call of the page's wexoToast with `text` and returns at once.
// `text` goes into the script unescaped: pass only the program's fixed
// download messages. A toast that cannot be queued (the main loop has ended)
// is dropped.
void show_page_toast(const orvel::Window& window, std::string_view text);

}  // namespace tovlen
