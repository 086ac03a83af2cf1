/*
 * Lets a worker thread ask the user for a folder while the dialog itself runs on the main thread.
 * pick() queues a Pending, posts show() and blocks on a future, which either the dialog's response
 * or close_all() fulfils. The mutex guards the queue and the closed flag.
 */
#include "shell/folder_chooser.h"

#include <future>
#include <utility>

#include "shell/main_thread.h"

namespace quarn {

struct FolderChooser::Pending {
  std::promise<std::optional<std::string>> chosen;
  FolderChooser* owner = nullptr;
};

struct FolderChooser::ResponseData {
  std::shared_ptr<Pending> pending;
};

std::optional<std::string> FolderChooser::pick() {
  auto pending = std::make_shared<Pending>();
  pending->owner = this;
  auto chosen = pending->chosen.get_future();
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock that adds the entry, so close_all() either sees this request or
    // makes it return here.
    if (closed_) return std::nullopt;  // shutting down: nobody is left to choose
    pending_.push_back(pending);
  }
  post_to_main_thread([this, pending] { show(pending); });
  // Must not run on the main thread: show() could then never start and the wait would not end.
  return chosen.get();
}

void FolderChooser::show(std::shared_ptr<Pending> pending) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Open folder", parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  toolkit::start_folder_chooser_at_home(GTK_FILE_CHOOSER(dialog));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(response_cb), new ResponseData{std::move(pending)},
      [](gpointer data, GClosure*) { delete static_cast<ResponseData*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void FolderChooser::response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& pending = static_cast<ResponseData*>(data)->pending;
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) folder = toolkit::chosen_path(GTK_FILE_CHOOSER(dialog));
  // Has to come before the unref below, since `pending` lives inside ResponseData.
  pending->owner->settle(pending, std::move(folder));
  g_object_unref(dialog);  // drops the last reference, and with it ResponseData
}

void FolderChooser::settle(const std::shared_ptr<Pending>& pending,
                           std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (*it != pending) continue;
    // Whoever removes the entry sets the promise, so it is set only once; a second set_value()
    // would throw.
    pending_.erase(it);
    pending->chosen.set_value(std::move(folder));
    return;
  }
  // Nothing to do: close_all() already answered this one.
}

void FolderChooser::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& pending : pending_) pending->chosen.set_value(std::nullopt);
  pending_.clear();
}

}  // namespace quarn
