#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/toolkit.h"

namespace quarn {

// The native folder chooser, asked for from worker threads and shown on the main thread.
class FolderChooser {
 public:
  FolderChooser() = default;
  FolderChooser(const FolderChooser&) = delete;
  FolderChooser& operator=(const FolderChooser&) = delete;

  // Main thread: the window the chooser is modal to.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  // Any thread but the main one: shows the chooser and waits until it closes. The chosen
  // folder's absolute path as the file system names it, or nothing when cancelled.
  std::optional<std::string> pick();

  // Main thread, once the main loop has ended: every waiting pick() gives nothing.
  void close_all();

 private:
  struct Pending;
  struct ResponseData;
  void show(std::shared_ptr<Pending> pending);
  void settle(const std::shared_ptr<Pending>& pending, std::optional<std::string> folder);
  static void response_cb(GtkNativeDialog* dialog, gint response, gpointer data);

  GtkWindow* parent_ = nullptr;
  std::mutex mutex_;
  std::list<std::shared_ptr<Pending>> pending_;
  bool closed_ = false;
};

}  // namespace quarn
