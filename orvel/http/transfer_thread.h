// The one thread that drives every HTTP transfer of the process on libcurl's
// multi interface, so that any number of downloads proceed at once without a
// blocked worker for each.
#pragma once

#include <memory>

#include "orvel/http.h"

namespace orvel::http {

struct PendingTransfer {
  ClientSettings settings;
  Request request;
  BodySink sink;
  Completion done;
};

// Hands the transfer to the transfer thread (started on first use) and
// returns at once. `done` is called exactly once, on the transfer thread;
// should the thread be impossible to start, at once on the calling thread.
void start_transfer(PendingTransfer transfer);

}  // namespace orvel::http
