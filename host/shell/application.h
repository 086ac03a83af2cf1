#pragma once

#include "startup/command_line.h"

namespace quarn {

// Builds the window and runs the main loop until it closes. Returns the exit status; a start-up
// failure is reported on standard error as "error while running quarn-code-viewer: ...".
int run_application(AppOptions options);

}  // namespace quarn
