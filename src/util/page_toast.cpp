#include "util/page_toast.h"

#include <string>

namespace tovlen {

void show_page_toast(const orvel::Window& window, std::string_view text) {
  std::string script = "wexoToast(\"";
  script += text;
  script += "\");";
  // Nobody waits for a toast: once the loop has ended it is simply lost.
  (void)orvel::evaluate_script(window, std::move(script));
}

}  // namespace tovlen
