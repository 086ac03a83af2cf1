#include "shell/close_guard.h"

namespace quarn {

namespace {

constexpr const char* kDialogTitle = "Unexported review comments";
constexpr const char* kQuestion = "Close without exporting the review?";
// The page's own text names the count; this stands in when the engine passes none.
constexpr const char* kFallbackDetail =
    "The review has comments that have not been exported and would be lost.";

enum Response { kKeep = GTK_RESPONSE_CANCEL, kCloseAnyway = GTK_RESPONSE_ACCEPT };

void close_request_cb(gpointer view) {
  // The page decides first; "close" follows when it lets the window go.
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
}

void view_close_cb(WebKitWebView*, gpointer window) { toolkit::destroy_window(GTK_WINDOW(window)); }

// One open question: the page's dialog and the user's answer so far.
struct Question {
  WebKitScriptDialog* dialog;
  bool close_anyway = false;
};

void response_cb(GtkDialog* question, gint response, gpointer data) {
  static_cast<Question*>(data)->close_anyway = response == kCloseAnyway;
  toolkit::destroy_window(GTK_WINDOW(question));
}

// Answers the page however the question goes away, also with its parent window.
void question_destroy_cb(GtkWidget*, gpointer data) {
  auto* pending = static_cast<Question*>(data);
  webkit_script_dialog_confirm_set_confirmed(pending->dialog, pending->close_anyway);
  webkit_script_dialog_close(pending->dialog);
  webkit_script_dialog_unref(pending->dialog);
  delete pending;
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

gboolean script_dialog_cb(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;  // Other dialogs keep the engine's own handling
  }
  const char* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* question =
      make_question(GTK_WINDOW(window), message && *message ? message : kFallbackDetail);
  // Answered later, when the question goes; the reference keeps the dialog alive until then.
  auto* pending = new Question{webkit_script_dialog_ref(dialog)};
  g_signal_connect(question, "response", G_CALLBACK(response_cb), pending);
  g_signal_connect(question, "destroy", G_CALLBACK(question_destroy_cb), pending);
  toolkit::show_window(GTK_WINDOW(question));
  return TRUE;
}

}  // namespace

void install_close_guard(GtkWindow* window, WebKitWebView* view) {
  toolkit::intercept_close_request(window, close_request_cb, view);
  g_signal_connect(view, "close", G_CALLBACK(view_close_cb), window);
  g_signal_connect(view, "script-dialog", G_CALLBACK(script_dialog_cb), window);
}

}  // namespace quarn
