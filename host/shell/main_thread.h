#pragma once

#include <functional>

namespace quarn {

// Queues `work` to run once on the GTK main loop. Callable from any thread.
void post_to_main_thread(std::function<void()> work);

}  // namespace quarn
