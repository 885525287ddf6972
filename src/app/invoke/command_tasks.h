// The command tasks: one per page call of a download command, run detached on
// the shell's runtime. Each reads its call's arguments, runs the command's
// body and answers the call once: null on success, the error text otherwise.
#pragma once

#include "orvel/invoke.h"

namespace tovlen {

void download_file_task(orvel::InvokeCall call);
void download_file_by_binary_task(orvel::InvokeCall call);

}  // namespace tovlen
