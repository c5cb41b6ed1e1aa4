// ostrel-budget: the desktop program. Hosts the web client in a window of its own.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "shell.h"
#include "single_instance.h"

namespace {

int fail(const std::string& description) {
  std::fprintf(stderr, "error while running Ostrel Budget: %s\n", description.c_str());
  return 1;
}

// A driven program does whatever the driver says, in the person's own session and with their
// budgets: only a build for tests, or the test harness, may ask for it.
bool automation_allowed() {
#ifdef OSTREL_AUTOMATION_BUILT_IN
  return true;
#else
  const char* harness = std::getenv("OSTREL_TEST_AUTOMATION");
  return harness && std::strcmp(harness, "1") == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Before any window-system or web-view code: keep a value the user set, even an empty one.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);

  // The program takes no arguments of its own; these few are hidden and serve tests and tooling.
  ostrel::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--smoke") == 0) options.smoke = true;
    if (std::strcmp(argv[i], "--smoke-exit") == 0) options.smoke = options.smoke_exit = true;
  }
  if (options.automation && !automation_allowed()) return fail("--automation is for tests only");

  g_set_prgname(ostrel::config::kProgramName.data());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

  ostrel::Shell shell(options);
  auto instance = ostrel::claim_single_instance(ostrel::config::kAppId, argc, argv, [&] { shell.present_main(); });
  if (auto* error = std::get_if<std::string>(&instance)) return fail(*error);
  if (std::get<ostrel::Instance>(instance) == ostrel::Instance::HandedOver) return 0;

  if (auto error = shell.start()) return fail(*error);
  gtk_main();
  shell.stop_service();
  return 0;
}
