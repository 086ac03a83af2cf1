#include "shell/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace quarn {

namespace {

using Work = std::function<void()>;

gboolean run_work_cb(gpointer data) {
  try {
    (*static_cast<Work*>(data))();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quarn-code-viewer: %s\n", error.what());
  }
  return G_SOURCE_REMOVE;
}

void free_work_cb(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

void post_to_main_thread(std::function<void()> work) {
  // Default priority, not idle: an answer should not wait behind redraws.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_work_cb, new Work(std::move(work)), free_work_cb);
}

}  // namespace quarn
