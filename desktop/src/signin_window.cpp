// The sign-in window: a plain window on the identity provider, watched until the loopback callback.
#include <gtk/gtk.h>

#include <utility>

#include "pending_reply.h"
#include "shell.h"

namespace ostrel {
namespace {

struct SignInState {
  Shell* shell;
  std::shared_ptr<ReplySlot> slot;
  GtkWidget* window;
  SignInTrust trust;
  bool first = true;  // the next navigation is the window's first address
};

void close_later(GtkWidget* window) {
  // A separate task, so the hook returns its refusal at once. The weak pointer makes a window
  // that has already gone a no-op, and never closes a newer window of the same label.
  auto** target = new GtkWidget*(window);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(target));
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer p) -> gboolean {
    auto** w = static_cast<GtkWidget**>(p);
    if (*w) {
      g_object_remove_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
      gtk_widget_destroy(*w);
    }
    return G_SOURCE_REMOVE;
  }, target, [](gpointer p) { delete static_cast<GtkWidget**>(p); });
}

gboolean decide_signin_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              SignInState* state) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool first = std::exchange(state->first, false);
  Navigation verdict = on_signin_navigation(uri ? uri : "", *state->slot, [&] { close_later(state->window); },
                                            state->trust, first);
  if (verdict == Navigation::OpenExternally) open_with_system(uri);
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// WebKit's own error page is a developer's; people get a sentence and a way to try again.
constexpr char kUnreachablePage[] = R"HTML(<!doctype html>
<html lang="en-GB"><head><meta charset="utf-8"><title>Sign in to Ostrel Budget</title>
<style>
body { font: 16px/1.5 system-ui, sans-serif; display: grid; place-items: center; min-height: 90vh; margin: 0 24px;
       color: #1f2438; background: #fff; text-align: center; }
@media (prefers-color-scheme: dark) { body { color: #eef0f6; background: #161a26; } }
a { display: inline-block; margin-top: 12px; padding: 10px 22px; border-radius: 10px; background: #266bd9;
    color: #fff; text-decoration: none; font-weight: 600; }
</style></head>
<body><main><h1>Can't reach Ostrel ID</h1><p>Check your connection and try again.</p>
<a href="@ADDRESS@">Try again</a></main></body></html>)HTML";

std::string html_attribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

gboolean show_unreachable(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
  // Loads the program stopped itself (the callback, a refused address) are not failures.
  if (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  std::string page = kUnreachablePage;
  page.replace(page.find("@ADDRESS@"), 9, html_attribute(uri ? uri : ""));
  webkit_web_view_load_alternate_html(view, page.c_str(), uri, nullptr);
  return TRUE;
}

Outcome* wait_result(GTask* task) { return static_cast<Outcome*>(g_task_propagate_pointer(task, nullptr)); }

}  // namespace

void Shell::close_signin() {
  auto it = windows_.find("signin");
  // Destroyed at once: its destroyed handler ends the earlier call before the new window exists.
  if (it != windows_.end()) gtk_widget_destroy(it->second);
}

std::optional<std::string> Shell::open_signin(const Url& url, std::shared_ptr<ReplySlot> slot) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return "cannot create the sign-in window";
  gtk_window_set_title(GTK_WINDOW(window), "Sign in to Ostrel Budget");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 720);
  set_window_icon(GTK_WINDOW(window));
  WebKitWebView* view = create_view("signin", false);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  auto* state = new SignInState{this, std::move(slot), window, trust_};
  g_object_set_data_full(G_OBJECT(window), "ostrel-signin", state,
                         [](gpointer p) { delete static_cast<SignInState*>(p); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_signin_policy), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(show_unreachable), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, SignInState* s) {
                     on_signin_destroyed(*s->slot);
                     s->shell->forget_window(w);
                   }),
                   state);
  windows_["signin"] = window;
  ++open_windows_;
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url.serialize().c_str());
  return std::nullopt;
}

void Shell::sign_in(const BridgeCall& call, PendingReply* reply) {
  auto url = string_arg(call, "url");
  if (auto* error = std::get_if<ArgError>(&url)) return PendingReply::send(reply, reply_error(error->text));
  auto started = begin_sign_in(std::get<std::string>(url), trust_, *this);
  if (auto* error = std::get_if<std::string>(&started)) return PendingReply::send(reply, reply_error(*error));

  // The wait happens on a worker thread; the answer goes back to the page on the main thread.
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
    Outcome* outcome = wait_result(G_TASK(result));
    auto* pending = static_cast<PendingReply*>(data);
    if (!outcome) {
      PendingReply::send(pending, reply_error(kSignInCancelled));
      return;
    }
    PendingReply::send(pending, outcome->ok ? reply_ok(outcome->text) : reply_error(outcome->text));
    delete outcome;
  }, reply);
  g_task_set_task_data(task, new std::shared_ptr<Reply>(std::get<std::shared_ptr<Reply>>(started)),
                       [](gpointer p) { delete static_cast<std::shared_ptr<Reply>*>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    Outcome outcome = (*static_cast<std::shared_ptr<Reply>*>(data))->wait();
    g_task_return_pointer(t, new Outcome(std::move(outcome)), [](gpointer p) { delete static_cast<Outcome*>(p); });
  });
  g_object_unref(task);
}

}  // namespace ostrel
