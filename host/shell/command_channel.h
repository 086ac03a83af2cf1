#pragma once

#include <functional>

#include "commands/command_table.h"
#include "shell/toolkit.h"

namespace quarn {

inline constexpr const char* kCommandChannel = "quarn";

// Carries the page's calls ({command, args as JSON text}) from the script message handler
// `kCommandChannel` to `table`, and each call's one answer back. `table` must outlive `manager`.
// The handler is visible to any page the view shows, so calls are carried out only while
// `trusted_page()` says the view shows the application's own page.
void connect_command_channel(WebKitUserContentManager* manager, CommandTable& table,
                             std::function<bool()> trusted_page);

}  // namespace quarn
