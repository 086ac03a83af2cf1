#include "shell/close_guard.h"

#include <string>

namespace quarn {

namespace {

constexpr const char* kDialogTitle = "Unexported review comments";
constexpr const char* kQuestion = "Close without exporting the review?";
// The page's own text names the count; this stands in when the engine passes none.
constexpr const char* kFallbackDetail =
    "The review has comments that have not been exported and would be lost.";
constexpr const char* kNotAnsweringDetail =
    "The page is not answering, so it cannot say whether any review comments are unexported. "
    "Closing now would lose any that are.";
// How long the page has to say what would be lost before the question is asked without its
// answer. The engine's own close check gives a page 50 ms and then closes whatever the page
// would have said, which a busy page or a loaded machine misses: the review would go unasked.
constexpr guint kAnswerSeconds = 2;

// Runs the page's beforeunload handlers without leaving the page. Answers null when nothing
// would be lost, else the page's warning (empty when it gave none).
constexpr const char* kAskPageScript = R"((() => {
  const event = document.createEvent('BeforeUnloadEvent');
  event.initEvent('beforeunload', false, true);
  window.dispatchEvent(event);
  return event.defaultPrevented ? String(event.returnValue ?? '') : null;
})())";

enum Response { kKeep = GTK_RESPONSE_CANCEL, kCloseAnyway = GTK_RESPONSE_ACCEPT };

// One window's close requests: the page being asked, and the question on screen. Owned by the
// window and freed with it.
struct CloseGuard {
  GtkWindow* window;
  WebKitWebView* view;
  // Set while the page is being asked; cancelled when the window goes, so a late answer finds
  // nothing to touch.
  GCancellable* asking = nullptr;
  guint answer_timeout = 0;
  GtkWidget* question = nullptr;
};

void view_close_cb(WebKitWebView*, gpointer window) { toolkit::destroy_window(GTK_WINDOW(window)); }

void stop_asking(CloseGuard& guard) {
  if (guard.answer_timeout != 0) g_source_remove(guard.answer_timeout);
  guard.answer_timeout = 0;
  if (guard.asking) g_cancellable_cancel(guard.asking);
  g_clear_object(&guard.asking);
}

void question_response_cb(GtkDialog* question, gint response, gpointer guard_data) {
  auto& guard = *static_cast<CloseGuard*>(guard_data);
  if (response == kCloseAnyway) {
    toolkit::destroy_window(guard.window);
    return;
  }
  // Kept: an answer the page has yet to give asks nothing more.
  stop_asking(guard);
  toolkit::destroy_window(GTK_WINDOW(question));
}

void question_destroy_cb(GtkWidget*, gpointer guard_data) {
  static_cast<CloseGuard*>(guard_data)->question = nullptr;
}

GtkWidget* make_question(GtkWindow* window, const char* detail) {
  GtkWidget* question = gtk_message_dialog_new(
      window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", kQuestion);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", detail);
  gtk_window_set_title(GTK_WINDOW(question), kDialogTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(question), "_Keep Reviewing", kKeep, "_Close Without Exporting",
                         kCloseAnyway, nullptr);
  // Enter and Escape both keep the review: losing it takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(question), kKeep);
  return question;
}

// Shows the question with `detail`, or puts `detail` into the one already shown.
void ask(CloseGuard& guard, const char* detail) {
  if (guard.question) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(guard.question), "%s", detail);
    return;
  }
  guard.question = make_question(guard.window, detail);
  g_signal_connect(guard.question, "response", G_CALLBACK(question_response_cb), &guard);
  g_signal_connect(guard.question, "destroy", G_CALLBACK(question_destroy_cb), &guard);
  toolkit::show_window(GTK_WINDOW(guard.question));
}

gboolean answer_timeout_cb(gpointer guard_data) {
  auto& guard = *static_cast<CloseGuard*>(guard_data);
  guard.answer_timeout = 0;
  // The page may still answer: its words then replace these.
  ask(guard, kNotAnsweringDetail);
  return G_SOURCE_REMOVE;
}

void page_answer_cb(GObject* view, GAsyncResult* result, gpointer guard_data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // The window went
  auto& guard = *static_cast<CloseGuard*>(guard_data);
  stop_asking(guard);
  if (!value) {
    // A page that cannot say is asked about as one that would lose comments.
    g_warning("Asking the page before closing failed: %s", error ? error->message : "no answer");
    ask(guard, kFallbackDetail);
    return;
  }
  if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) {
    toolkit::destroy_window(guard.window);  // Nothing would be lost
    return;
  }
  g_autofree char* warning = jsc_value_to_string(value);
  ask(guard, warning && *warning ? warning : kFallbackDetail);
}

void close_request_cb(gpointer guard_data) {
  auto& guard = *static_cast<CloseGuard*>(guard_data);
  if (guard.asking || guard.question) return;  // Nothing to do: already asking
  guard.asking = g_cancellable_new();
  guard.answer_timeout = g_timeout_add_seconds(kAnswerSeconds, answer_timeout_cb, &guard);
  webkit_web_view_evaluate_javascript(guard.view, kAskPageScript, -1, nullptr, nullptr,
                                      guard.asking, page_answer_cb, &guard);
}

void window_destroy_cb(GtkWidget*, gpointer guard_data) {
  auto* guard = static_cast<CloseGuard*>(guard_data);
  stop_asking(*guard);
  if (guard->question) {
    // The question goes with its window, after this: it must not find the guard then.
    g_signal_handlers_disconnect_by_data(guard->question, guard);
    toolkit::destroy_window(GTK_WINDOW(guard->question));
  }
  delete guard;
}

// The engine asks on its own only when the page would be left some other way (a WebDriver
// session's navigation, say); the same question answers it.
struct EngineQuestion {
  WebKitScriptDialog* dialog;
  bool close_anyway = false;
};

void engine_response_cb(GtkDialog* question, gint response, gpointer data) {
  static_cast<EngineQuestion*>(data)->close_anyway = response == kCloseAnyway;
  toolkit::destroy_window(GTK_WINDOW(question));
}

// Answers the page however the question goes away, also with its parent window.
void engine_question_destroy_cb(GtkWidget*, gpointer data) {
  auto* pending = static_cast<EngineQuestion*>(data);
  webkit_script_dialog_confirm_set_confirmed(pending->dialog, pending->close_anyway);
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
}

gboolean script_dialog_cb(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;  // Other dialogs keep the engine's own handling
  }
  const char* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* question =
      make_question(GTK_WINDOW(window), message && *message ? message : kFallbackDetail);
  // Answered later, when the question goes; the reference keeps the dialog alive until then.
  auto* pending = new EngineQuestion{webkit_script_dialog_ref(dialog)};
  g_signal_connect(question, "response", G_CALLBACK(engine_response_cb), pending);
  g_signal_connect(question, "destroy", G_CALLBACK(engine_question_destroy_cb), pending);
  toolkit::show_window(GTK_WINDOW(question));
  return TRUE;
}

}  // namespace

void install_close_guard(GtkWindow* window, WebKitWebView* view) {
  auto* guard = new CloseGuard{window, view};
  toolkit::intercept_close_request(window, close_request_cb, guard);
  g_signal_connect(window, "destroy", G_CALLBACK(window_destroy_cb), guard);
  g_signal_connect(view, "close", G_CALLBACK(view_close_cb), window);
  g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog_cb), window);
}

}  // namespace quarn
