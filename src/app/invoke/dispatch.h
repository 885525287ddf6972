// The program's one page-command dispatcher, registered with the shell at
// start-up.
#pragma once

#include "orvel/invoke.h"

namespace tovlen {

// On the main thread, for every page call the shell does not handle itself.
// download_file and download_file_by_binary (exact names) each start a
// detached task and return at once; any other name is rejected on the spot
// with "command <name> not found".
void dispatch_page_command(orvel::InvokeCall call);

}  // namespace tovlen
