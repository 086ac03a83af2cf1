#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace quarn {

// Reads every event queued on a non-blocking inotify descriptor and hands each to `each`;
// returns when the queue is empty (or the descriptor fails).
template <typename Each>
void drain_inotify_events(int fd, Each&& each) {
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: the queue is empty
    for (ssize_t at = 0; at < got;) {
      const auto& event = *reinterpret_cast<const inotify_event*>(buffer + at);
      each(event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

}  // namespace quarn
