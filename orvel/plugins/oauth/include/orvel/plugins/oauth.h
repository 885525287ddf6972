// The OAuth redirect plug-in "oauth": its page command "start" listens on a
// loopback port and reports the first redirect that arrives there to the
// page that started it; "cancel" stops listening.
#pragma once

#include <memory>

#include "orvel/app.h"

namespace orvel::oauth {

std::unique_ptr<Plugin> build_oauth_plugin();

}  // namespace orvel::oauth
