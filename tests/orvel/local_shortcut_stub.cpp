// TEMPORARY local stand-in while the real file does not compile; deleted before hand-off.
#include "../../orvel/gtk/global_shortcut.h"
namespace orvel::gtk {
Status bind_global_shortcut(std::string_view, std::function<void()>) { return Error{"stub"}; }
}
