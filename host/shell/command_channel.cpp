/*
 * Receives the page's messages, checks them and passes them to the command table, then returns
 * each answer to the page. message_cb() wraps WebKit's reply in a PendingReply and hands it to the
 * dispatch callback, so an answer may come after the handler has returned. A page that fails the
 * trust check or a malformed message is answered at once with an error and never reaches the
 * table.
 */
#include "shell/command_channel.h"

#include <memory>
#include <optional>
#include <string>

#include "commands/utf8.h"

namespace quarn {

namespace {

// A reply to one page call, answerable later on the main thread.
class PendingReply {
 public:
  // WebKit only lends both objects for the length of the signal handler, so each gets a reference
  // here that the destructor gives back.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // A copy would release the same two references a second time; sharing goes through shared_ptr
  // instead.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const CommandAnswer& answer) {
    if (!answer.ok) {
      // Error text may carry raw bytes, such as a file name that is not UTF-8, while WebKit
      // expects a valid UTF-8 string.
      webkit_script_message_reply_return_error_message(reply_, to_valid_utf8(answer.text).c_str());
      return;
    }
    // The page parses the JSON text itself; building the value here would parse it on the main
    // thread as well.
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, answer.text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Gives nothing when the message is not an object or the member is not a string. A missing member
// reads as undefined and so ends up the same way.
std::optional<std::string> string_member(JSCValue* message, const char* name) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  g_autoptr(JSCValue) member = jsc_value_object_get_property(message, name);
  if (!jsc_value_is_string(member)) return std::nullopt;
  g_autofree gchar* chars = jsc_value_to_string(member);
  return std::string(chars);
}

struct Channel {
  CommandTable& table;
  std::function<bool()> trusted_page;
};

gboolean message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer channel_data) {
  auto& channel = *static_cast<Channel*>(channel_data);
  // Shared rather than unique because std::function requires a callable that can be copied.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  if (!channel.trusted_page()) {
    pending->answer({false, "commands are not available to this page"});
    return TRUE;
  }
  const std::optional<std::string> command = string_member(message, "command");
  std::optional<std::string> args = string_member(message, "args");
  if (!command || !args) {
    pending->answer({false, "malformed command message"});
    return TRUE;
  }
  channel.table.dispatch(*command, std::move(*args),
                         [pending](CommandAnswer answer) { pending->answer(answer); });
  // TRUE tells WebKit that the reply is taken care of, even if the answer is still to come.
  return TRUE;
}

}  // namespace

void connect_command_channel(WebKitUserContentManager* manager, CommandTable& table,
                             std::function<bool()> trusted_page) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandChannel,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kCommandChannel;
  // The signal connection owns the Channel and deletes it when the handler is disconnected, at the
  // latest when the manager goes away.
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(message_cb), new Channel{table, std::move(trusted_page)},
      [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags(0));
}

}  // namespace quarn
