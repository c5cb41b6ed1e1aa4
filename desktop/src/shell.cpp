#include "shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "config.h"
#include "lib/assets.h"
#include "lib/context_menu.h"
#include "lib/csp.h"
#include "lib/permissions.h"
#include "lib/private_dir.h"
#include "pending_reply.h"
#include "window_icon.h"

namespace ostrel {

#ifdef OSTREL_TEST_TRUST
// Declared outside the unnamed namespace so that it links to a definition in another source. It
// takes the trust by reference, so it can change what start() goes on to use.
void apply_test_trust(WebKitWebContext* context, SignInTrust& trust);
#endif

namespace {

constexpr char kHandlerName[] = "ostrel";
// The address of the document a view has committed to, kept on the view itself.
constexpr char kCommittedKey[] = "ostrel-committed-uri";
// The web process's own memory (its heaps, not the libraries it maps) is about 15 MB on Home and
// 30 MB once every page has been shown; bench/desktop/walk_memory.py measures it.
constexpr guint kWebProcessMemoryLimitMb = 48;
// Indexed directly by WebKitLoadEvent, whose values run from 0 (started) to 3 (finished), so the
// order here must follow that enum.
constexpr const char* kLoadEvents[] = {"load-started", "load-redirected", "load-committed", "load-finished"};

// Defines the two bridge objects before any page script runs. Replies arrive as JSON envelopes so
// the promise rejects with the shell's plain message text.
constexpr char kBridgeScript[] = R"JS(((serviceOrigin) => {
  const channel = window.webkit.messageHandlers.ostrel;
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return channel.postMessage(message).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      },
      (e) => { throw String(e && e.message ? e.message : e); });
  };
  const define = (name) => Object.defineProperty(window, name, {
    value: Object.freeze({ invoke, serviceOrigin }), writable: false, configurable: false, enumerable: false });
  define('__OSTREL_SHELL__');
  define('__OSTREL_SHELL_INTERNALS__');
}))JS";

// The policy is built per asset because it lists the hashes of that asset's own inline scripts,
// next to the origins of the service and kIdpOrigin.
std::string csp_for(const Asset& asset, const std::string& service_origin) {
  CspOrigins origins{service_origin, std::string(config::kIdpOrigin)};
  return content_security_policy(origins, asset.inline_script_hashes);
}

// Finishes the request exactly once, with an error or with a 200 response. An unknown path and an
// asset that fails to decompress get the same "Not found".
void answer_asset(WebKitURISchemeRequest* request, const std::string& service_origin) {
  const Asset* asset = find_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request));
  auto bytes = asset ? decompress(*asset) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Moved to the heap so the bytes outlive this function without a copy: the GBytes points into
  // the vector, and its free function deletes the vector once the last reference is gone.
  auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  std::string type(content_type_for(asset->key));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes ownership of these headers when they are set, which is why they are not
  // released below with the other objects.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp_for(*asset, service_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only our own references go here: the request keeps the response, the response its stream, and
  // the stream the bytes, for as long as WebKit is still reading.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// The start page and its boot image come at once; its scripts wait until the service the program
// started answers (or has failed), so the client's first request finds it.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path == "/index.html") shell->service().revive();
  bool script = path.size() > 3 && path.substr(path.size() - 3) == ".js";
  if (!script || shell->service().settled()) return answer_asset(request, shell->service().origin());
  g_object_ref(request);
  shell->service().when_settled([request, shell] {
    answer_asset(request, shell->service().origin());
    g_object_unref(request);
  });
}

// Maps WebKit's stock actions to the entries keep_menu_entry judges. Actions not named here, such
// as Back or Reload, become Other, so a new action needs a case of its own to be told apart.
MenuEntry menu_entry(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuEntry::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuEntry::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuEntry::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuEntry::PastePlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuEntry::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuEntry::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuEntry::InsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return MenuEntry::SpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return MenuEntry::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return MenuEntry::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return MenuEntry::LearnSpelling;
    default: return MenuEntry::Other;
  }
}

// The web view's own menu is a browser's (Back, Reload, Download Linked File): only the editing
// entries of fields and Copy of selected text stay. An empty menu is not shown at all.
gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  bool editable = webkit_hit_test_result_context_is_editable(hit);
  // A copy, since removing an item changes the menu's own list while the loop walks it.
  // g_list_free below frees only the copied links, not the items.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    MenuEntry entry = webkit_context_menu_item_is_separator(item) ? MenuEntry::Separator
                                                                 : menu_entry(webkit_context_menu_item_get_stock_action(item));
    if (!keep_menu_entry(entry, editable)) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // No separator first, last or twice in a row.
  bool last_was_separator = true;
  // Copied afresh, because the first pass may have removed entries and left separators side by
  // side or at an end.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (last_was_separator || !i->next)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    // Starts as true so that a leading separator counts as a repeat. Removed separators skip this
    // line, so the value describes the last item kept.
    last_was_separator = separator;
  }
  g_list_free(items);
  // The loop can still leave a separator last: in Copy, separator, separator, the first is kept
  // because something follows it, and the second is removed as a repeat. This check takes off the
  // one that remains.
  GList* left = webkit_context_menu_get_items(menu);
  if (left && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(g_list_last(left)->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(g_list_last(left)->data));
  // TRUE tells WebKit not to show the menu, FALSE to show it as trimmed.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Milliseconds since the kernel started this process, so the smoke timings include the time spent
// before main().
long elapsed_since_process_start_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  // The second field is the program name in parentheses and may itself hold spaces or brackets, so
  // counting starts after the last ')'. The 2 skips that bracket and the space after it.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // The first word read is field 3, so after twenty reads the variable holds field 22, the start
  // time in clock ticks since boot.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  timespec now{};
  // The boot-time clock also counts time spent suspended, as the kernel's start time does; a plain
  // monotonic clock would be out by the length of each suspend.
  clock_gettime(CLOCK_BOOTTIME, &now);
  // Ticks become milliseconds: at 100 ticks a second, 123456 ticks give 1234560 ms. Multiplying
  // before dividing keeps the part below a second.
  long start_ms = std::stol(field) * 1000 / sysconf(_SC_CLK_TCK);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000 - start_ms;
}

// The driver's session: say who we are, and answer its requests for views with main windows.
WebKitWebView* create_automation_view(WebKitAutomationSession*, Shell* shell) {
  // The view is the window's only child, added by create_main_window, so it can be fetched back
  // from the window. The window keeps ownership of it.
  GtkWidget* window = shell->create_main_window(true);
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Shell* shell) {
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay 0, and text after the third number is ignored: "1.4" gives 1, 4,
  // 0. The text must end in a null byte, as sscanf reads on until it finds one.
  std::sscanf(config::kVersion.data(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::kProductName.data());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), shell);
}

}  // namespace

// The pixbuf borrows the pixels and has no free function, so kWindowIcon must stay in memory as
// long as the icon is used. Each row is width * 4 bytes, one byte each for red, green, blue and
// alpha; a width of 48 gives 192.
void set_window_icon(GtkWindow* window) {
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(kWindowIcon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIcon.width,
                                             kWindowIcon.height, kWindowIcon.width * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

// Hands the address to the desktop's default handler and returns whether the launch worked. The
// reason for a failure is dropped; callers must decide beforehand whether the address may be
// opened.
bool open_with_system(const std::string& address) {
  GError* error = nullptr;
  bool ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  g_clear_error(&error);
  return ok;
}

Shell::Shell(ShellOptions options) : options_(options) {
  origin_ = {std::string(config::kPageScheme), std::string(config::kPageHost)};
  trust_ = {std::string(config::kIdpHost), std::string(config::kServiceOrigin)};
}

// Both pointers may still be null here, as start() can return before it creates them.
Shell::~Shell() {
  if (bridge_script_) webkit_user_script_unref(bridge_script_);
  if (context_) g_object_unref(context_);
}

std::optional<std::string> Shell::start() {
  if (!find_asset(embedded_assets(), "/index.html")) return "the asset store has no start page";

  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), config::kProgramName.data(), nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), config::kProgramName.data(), nullptr);
  // Before the web view writes there: its local storage holds the session token.
  for (const char* dir : {data_dir, cache_dir})
    if (auto error = make_private_dir(dir)) return *error;
  service_.start(std::string(config::kServiceOrigin));
  // The service this program uses: the compiled-in origin, or the free port it gave its own
  // service when another person holds that one. Its sign-in pages are the service's own.
  trust_.service_origin = service_.origin();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  // The web process gives back what a walk through the pages left behind (garbage scripts, the
  // drawings of pages no longer shown) once its own memory passes a third of this limit, rather
  // than a third of the machine's. It looks every 30 s, as by default (each look reads its memory
  // map, which costs a few milliseconds), and is never killed for it: the kill threshold stays 0.
  g_autoptr(WebKitMemoryPressureSettings) pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  // One application page, not a browser: small in-memory caches keep the web process lean.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page's language, dates and numbers are British whatever the process's locale says.
  const char* languages[] = {"en-GB", nullptr};
  webkit_web_context_set_preferred_languages(context_, languages);

  // Secure and CORS-enabled, never "local": a local scheme breaks module scripts.
  webkit_web_context_register_uri_scheme(context_, origin_.scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, origin_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, origin_.scheme.c_str());

  // The origin is a loopback address and port of our own making: nothing in it needs escaping.
  std::string bridge = std::string(kBridgeScript) + "('" + service_.origin() + "');";
  bridge_script_ = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
#ifdef OSTREL_TEST_TRUST
  apply_test_trust(context_, trust_);
#endif

  if (options_.automation) {
    // Without the option automation stays off; with it, WebKitWebDriver asks for the windows.
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    return std::nullopt;
  }
  if (!create_main_window(false)) return "cannot create the main window";
  return std::nullopt;
}

WebKitWebView* Shell::create_view(const std::string& label, bool automation) {
  // One content manager per view: the handler knows which window a message came from.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(content, bridge_script_);
  struct Binding {
    Shell* shell;
    std::string label;
    WebKitWebView* view = nullptr;  // weak: the page a message comes from is the view's page
  };
  auto* binding = new Binding{this, label};
  g_signal_connect_data(content, "script-message-with-reply-received::ostrel",
                        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                       Binding* b) -> gboolean {
                          // Not webkit_web_view_get_uri: that names a load the moment it is asked
                          // for, while the document that posted is still the one before it.
                          const char* uri = b->view ? static_cast<const char*>(g_object_get_data(G_OBJECT(b->view), kCommittedKey))
                                                    : nullptr;
                          b->shell->dispatch(b->label, uri ? uri : "", message, reply);
                          return TRUE;
                        }),
                        binding,
                        [](gpointer p, GClosure*) {
                          auto* b = static_cast<Binding*>(p);
                          if (b->view) g_object_remove_weak_pointer(G_OBJECT(b->view), reinterpret_cast<gpointer*>(&b->view));
                          delete b;
                        },
                        G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            content, "is-controlled-by-automation", automation, nullptr));
  binding->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&binding->view));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     const char* uri = webkit_web_view_get_uri(v);
                     g_object_set_data_full(G_OBJECT(v), kCommittedKey, g_strdup(uri ? uri : ""), g_free);
                   }),
                   nullptr);
  g_object_unref(content);
  return view;
}

// Builds, registers and shows a window. Signals are connected before the load begins so that early
// events, such as load-started in a smoke run, are not missed.
GtkWidget* Shell::create_main_window(bool automation) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config::kProductName.data());
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GdkGeometry hints{};
  hints.min_width = 360;
  hints.min_height = 480;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(GTK_WINDOW(window));

  WebKitWebView* view = create_view("main", automation);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "context-menu", G_CALLBACK(trim_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, Shell* s) {
                     s->on_web_process_gone(v, reason);
                   }),
                   this);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, Shell* s) {
                     return s->decide_main_policy(d, t);
                   }),
                   this);
  // window.open arrives here rather than as a policy decision; no window is ever made for it.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, Shell* s) -> GtkWidget* {
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // Only addresses judged external leave for the system; the rest are dropped.
                     // Returning null tells WebKit that no new view was made.
                     if (uri && main_window_navigation(uri, s->origin_) == Navigation::OpenExternally)
                       open_with_system(uri);
                     return nullptr;
                   }),
                   this);
  // Lets a driver close a window from the page's side; destroying the top-level window also runs
  // forget_window, so the count stays right.
  if (automation)
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     nullptr);
  if (options_.smoke) {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, Shell* s) {
                       std::printf("%s %ld ms %s\n", kLoadEvents[event], elapsed_since_process_start_ms(),
                                   webkit_web_view_get_uri(v));
                       std::fflush(stdout);
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       std::fflush(stdout);
                       // With smoke_exit the run ends by itself: destroying the window reaches
                       // forget_window, which quits the main loop if it was the last one.
                       if (s->options_.smoke_exit) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     this);
    g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                       std::printf("title %s\n", webkit_web_view_get_title(v) ? webkit_web_view_get_title(v) : "");
                       std::fflush(stdout);
                     }),
                     nullptr);
  }

  // A driver may ask for more than one view; the label then names the newest.
  windows_["main"] = window;
  // Counted apart from the map, which has one slot for "main". With two driver windows the map
  // holds one entry, but the count is 2.
  ++open_windows_;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, Shell* s) { s->forget_window(w); }), this);
  // A driver chooses the address its view loads, so the start page is loaded only in ordinary
  // runs.
  if (!automation) {
    std::string start = origin_.scheme + "://" + origin_.host + "/index.html";
    webkit_web_view_load_uri(view, start.c_str());  // before showing, so the web process starts sooner
  }
  gtk_widget_show_all(window);
  return window;
}

// A web process ended through the API was stopped on purpose, so it is neither reloaded nor
// remembered as a crash.
void Shell::on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::string start = origin_.scheme + "://" + origin_.host + "/index.html";
  gint64 now = g_get_monotonic_time();
  // Zero means no crash yet. The time is measured from the latest crash, not the first: crashes at
  // 100 s and 150 s are 50 s apart and bring up the dialog, while a third at 215 s is 65 s after
  // the second and reloads silently.
  bool again = last_crash_ != 0 && now - last_crash_ < 60 * G_USEC_PER_SEC;
  last_crash_ = now;
  // Once, silently; a second time within a minute, the user decides, so a page that keeps
  // failing cannot reload for ever.
  if (!again) {
    webkit_web_view_load_uri(view, start.c_str());
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "Ostrel Budget stopped working");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Its page stopped unexpectedly twice in a minute. Reload to carry on.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Reload", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The response handler captures nothing, so the dialog itself carries a copy of the address,
  // freed along with the dialog.
  g_object_set_data_full(G_OBJECT(dialog), "ostrel-start", g_strdup(start.c_str()), g_free);
  // The dialog may outlast the view. This heap cell is a weak pointer that turns null when the
  // view is destroyed, and the handler tests it before reloading.
  auto* target = new GtkWidget*(GTK_WIDGET(view));
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(target));
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, GtkWidget** v) {
                          if (response == GTK_RESPONSE_ACCEPT && *v)
                            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(*v),
                                                     static_cast<const char*>(g_object_get_data(G_OBJECT(d), "ostrel-start")));
                          gtk_widget_destroy(GTK_WIDGET(d));
                        }),
                        target,
                        [](gpointer p, GClosure*) {
                          // Runs when the handler is released. A live view must drop its link to
                          // the cell before the cell is deleted.
                          auto** v = static_cast<GtkWidget**>(p);
                          if (*v) g_object_remove_weak_pointer(G_OBJECT(*v), reinterpret_cast<gpointer*>(v));
                          delete v;
                        },
                        G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

void Shell::forget_window(GtkWidget* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    // An older driver window is no longer in the map, so no entry matches and only the count
    // falls. With windows A then B open, closing A leaves B registered and the count at 1; closing
    // B then ends the loop.
    if (it->second != window) continue;
    windows_.erase(it);
    break;
  }
  // No exit handler of our own: the loop ends when the last window has gone.
  if (--open_windows_ == 0) gtk_main_quit();
}

// Returning FALSE leaves other kinds of decision, such as those on responses, to WebKit's default.
// For the two handled kinds the decision is always settled here, and TRUE says so.
gboolean Shell::decide_main_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without an address is refused, which also guarantees that uri is not null when it is
  // opened externally below.
  Navigation verdict = uri ? main_window_navigation(uri, origin_) : Navigation::Refuse;
  if (verdict == Navigation::OpenExternally) open_with_system(uri);
  // New-window requests never open a window of ours: allowed targets are simply dropped.
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Gives null once the window has gone. With several driver windows it is the newest, and null if
// that one was closed first.
GtkWindow* Shell::main_window() const {
  auto it = windows_.find("main");
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second);
}

// Undoes minimising and hiding before asking for focus, and does nothing when no main window is
// registered.
void Shell::present_main() {
  auto it = windows_.find("main");
  if (it == windows_.end()) return;
  GtkWindow* window = GTK_WINDOW(it->second);
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}

void Shell::dispatch(const std::string& label, const std::string& page_uri, JSCValue* message,
                     WebKitScriptMessageReply* reply) {
  // From here each path must pass this object on exactly once, to send, save_file or sign_in, so
  // that the page's promise settles.
  auto* pending = new PendingReply(reply, jsc_value_get_context(message));
  // The injected script posts a JSON string, which is used as it is; another value, such as a
  // plain object, is turned into JSON first. A null result is parsed as empty text.
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : jsc_value_to_json(message, 0);
  auto parsed = parse_bridge_message(text ? text : "");
  g_free(text);
  if (auto* error = std::get_if<ArgError>(&parsed)) return PendingReply::send(pending, reply_error(error->text));
  auto& call = std::get<BridgeCall>(parsed);
  // Checked here, natively: the page can post to the handler without the injected script.
  if (auto refusal = command_refusal(label, call.command, page_uri, origin_))
    return PendingReply::send(pending, reply_error(*refusal));

  if (call.command == "app_info") {
    // service_error is present only after a failed start, so the page can tell failure from
    // success by whether the key is there.
    nlohmann::json info{{"version", config::kVersion}, {"platform", "linux"}};
    // Why the service this program started is not there, in its own words.
    if (service_.error()) info["service_error"] = *service_.error();
    return PendingReply::send(pending, reply_ok(info));
  }
  if (call.command == "app_ready") {
    // Silent unless G_MESSAGES_DEBUG names this domain; the end-to-end walk counts these lines.
    g_log("ostrel-budget", G_LOG_LEVEL_DEBUG, "app_ready");
    return PendingReply::send(pending, reply_ok(nullptr));
  }
  if (call.command == "open_external") {
    auto url = string_arg(call, "url");
    // A missing or unsuitable argument rejects the promise, whereas an address that
    // may_open_externally turns down is still answered as a success.
    if (auto* error = std::get_if<ArgError>(&url)) return PendingReply::send(pending, reply_error(error->text));
    // The text as the page wrote it, not the parser's form; failures are not reported.
    if (may_open_externally(std::get<std::string>(url))) open_with_system(std::get<std::string>(url));
    return PendingReply::send(pending, reply_ok(nullptr));
  }
  // The call is moved because the decoded file may be large and nothing after this line needs it.
  if (call.command == "save_file") return save_file(std::move(call), pending);
  if (call.command == "sign_in") return sign_in(call, pending);
  // Reached by a command that command_refusal lets through but that has no branch above; a new
  // command needs both.
  PendingReply::send(pending, reply_error("Command " + call.command + " not found"));
}

// save_file: the worker thread holds the task while the dialog, on the main thread, asks the user.
namespace {

// Shared by the main thread and the worker. The name, bytes, shell and reply are set before the
// thread starts; path and done are written under the lock and signalled through the condition.
struct SaveJob {
  std::string name;
  std::vector<std::uint8_t> bytes;
  Shell* shell = nullptr;
  PendingReply* reply = nullptr;
  GMutex lock;
  GCond answered;
  // Separate from path, since a cancelled dialog is also an answer: done becomes true while path
  // stays empty.
  bool done = false;
  std::optional<std::string> path;
};

// Runs on the main thread and returns without waiting, so the main loop keeps serving the page
// while the dialog is open. G_SOURCE_REMOVE makes it run only once.
gboolean show_save_dialog(gpointer data) {
  auto* job = static_cast<SaveJob*>(data);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, job->shell->main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // Modal to the main window, and opening where people keep their papers rather than wherever
  // the program was started from.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  bool has_documents = documents && g_file_test(documents, G_FILE_TEST_IS_DIR);
  // Falls back to the home folder when no documents folder is configured or the configured one
  // does not exist.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), has_documents ? documents : g_get_home_dir());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), job->name.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, SaveJob* j) {
                     std::optional<std::string> path;
                     // Cancel and closing the dialog give other response codes, so path stays
                     // empty and nothing is written.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (file) path = file;
                       g_free(file);
                     }
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // The path is stored before done is set, both under the lock, so the worker
                     // cannot see done without the path or miss the signal between its test and
                     // its wait.
                     g_mutex_lock(&j->lock);
                     j->path = std::move(path);
                     j->done = true;
                     g_cond_signal(&j->answered);
                     g_mutex_unlock(&j->lock);
                   }),
                   job);
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

void save_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<SaveJob*>(data);
  // A null context means the default one, which the main loop runs, so the dialog is created there
  // and not on this thread, where GTK calls are not allowed.
  g_main_context_invoke(nullptr, show_save_dialog, job);
  // Waiting releases the lock, which lets the response handler take it. The test is in a loop
  // because a condition wait may wake without a signal.
  g_mutex_lock(&job->lock);
  while (!job->done) g_cond_wait(&job->answered, &job->lock);
  g_mutex_unlock(&job->lock);
  std::optional<std::string> error;
  // The write happens on this thread, so a slow disk does not freeze the window. After a cancel
  // nothing is written and error stays empty, so the page gets the same answer as after a
  // successful save.
  if (job->path) error = write_file(*job->path, job->bytes);
  // Null stands for success. The free function is used only if the result is never collected;
  // otherwise the completion callback owns the string.
  g_task_return_pointer(task, error ? new std::string(*error) : nullptr, [](gpointer p) {
    delete static_cast<std::string*>(p);
  });
}

}  // namespace

void Shell::save_file(BridgeCall call, PendingReply* reply) {
  auto args = save_file_args(call);
  if (auto* error = std::get_if<ArgError>(&args)) return PendingReply::send(reply, reply_error(error->text));
  auto* job = new SaveJob;
  job->name = filter_file_name(std::get<SaveFileArgs>(args).name);
  job->bytes = std::move(std::get<SaveFileArgs>(args).bytes);
  job->shell = this;
  job->reply = reply;
  g_mutex_init(&job->lock);
  g_cond_init(&job->answered);
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
    auto* finished = static_cast<SaveJob*>(data);
    auto* error = static_cast<std::string*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    PendingReply::send(finished->reply, error ? reply_error(*error) : reply_ok(nullptr));
    delete error;
  }, job);
  g_task_set_task_data(task, job, [](gpointer p) {
    auto* done = static_cast<SaveJob*>(p);
    g_mutex_clear(&done->lock);
    g_cond_clear(&done->answered);
    delete done;
  });
  g_task_run_in_thread(task, save_in_thread);
  g_object_unref(task);
}

}  // namespace ostrel
