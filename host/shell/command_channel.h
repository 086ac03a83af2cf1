#pragma once

#include <webkit2/webkit2.h>

#include "commands/command_table.h"

namespace quarn {

inline constexpr const char* kCommandChannel = "quarn";

// Carries the page's calls ({command, args as JSON text}) from the script message handler
// `kCommandChannel` to `table`, and each call's one answer back. `table` must outlive `manager`.
void connect_command_channel(WebKitUserContentManager* manager, CommandTable& table);

}  // namespace quarn
