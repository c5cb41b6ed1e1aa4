// The GTK side of the program: the web context, the windows and the bridge's native end.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/bridge.h"
#include "lib/policy.h"
#include "lib/signin.h"
#include "service_runner.h"

namespace ostrel {

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the program
  bool smoke = false;       // report load and title events on stdout, for tests and benchmarks
  bool smoke_exit = false;  // ... and end once the start page has loaded
};

class Shell : public SignInWindows {
 public:
  explicit Shell(ShellOptions options);
  ~Shell() override;

  // Builds the configuration and opens the main window; an error text when that fails.
  std::optional<std::string> start();

  // The second-launch callback: bring the main window back to the user.
  void present_main();

  void close_signin() override;
  std::optional<std::string> open_signin(const Url& url, std::shared_ptr<ReplySlot> slot) override;

  // Bridge entry point, on the main thread, for a message from the window labelled `label`.
  void dispatch(const std::string& label, const std::string& page_uri, JSCValue* message,
                WebKitScriptMessageReply* reply);

  // Navigation hook of the main window.
  gboolean decide_main_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  GtkWidget* create_main_window(bool automation);
  void forget_window(GtkWidget* window);
  GtkWindow* main_window() const;

  const ShellOptions& options() const { return options_; }
  const ServiceRunner& service() const { return service_; }
  ServiceRunner& service() { return service_; }

  // Ends the service this program started, if it did; after the last window has closed.
  void stop_service() { service_.stop(); }

 private:
  WebKitWebView* create_view(const std::string& label, bool automation);
  void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
  void save_file(BridgeCall call, class PendingReply* reply);
  void sign_in(const BridgeCall& call, class PendingReply* reply);

  ShellOptions options_;
  PageOrigin origin_;
  SignInTrust trust_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserScript* bridge_script_ = nullptr;
  std::map<std::string, GtkWidget*> windows_;  // by label
  int open_windows_ = 0;
  ServiceRunner service_;
  gint64 last_crash_ = 0;  // monotonic time of the web process's last unexpected end
};

// The program's icon on one of its windows.
void set_window_icon(GtkWindow* window);

// Hands an address to the desktop's default handler for its scheme, without waiting for it.
// Callers ignore the result.
bool open_with_system(const std::string& address);

}  // namespace ostrel
