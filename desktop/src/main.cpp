// ostrel-budget: the desktop program. Hosts the web client in a window of its own.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "config.h"
#include "shell.h"
#include "single_instance.h"

// Last: these bring X11's headers, which define short macros.
#include <EGL/egl.h>
#include <gdk/gdkx.h>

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

// Sets a variable for a while unless the user has set it, then takes it away again.
class ForAWhile {
 public:
  ForAWhile(const char* name, const char* value) : name_(name), ours_(!std::getenv(name)) {
    if (ours_) setenv(name, value, 1);
  }
  ~ForAWhile() {
    if (ours_) unsetenv(name_);
  }
  ForAWhile(const ForAWhile&) = delete;
  ForAWhile& operator=(const ForAWhile&) = delete;

 private:
  const char* name_;
  bool ours_;
};

// With the DMA-BUF renderer off, the page reaches this process as plain images: it draws no GL of
// its own, yet GDK's GL check and WebKit's display here would each load Mesa (and the LLVM it
// links, about 10 MB once relocated). Both are kept out of this process alone: the web process,
// which paints with them, starts later with the environment as it was, and on X11 opens its own
// display on the X server.
bool main_process_without_gl() {
  const char* renderer = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return renderer && std::strcmp(renderer, "1") == 0;
}

// The EGL loader reads its list of drivers once, at the first call: an empty list, read now,
// leaves WebKit's display in this process without one.
void load_no_egl_drivers() {
  ForAWhile none("__EGL_VENDOR_LIBRARY_FILENAMES", "");
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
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
  bool without_gl = main_process_without_gl();
  {
    std::optional<ForAWhile> no_gdk_gl;
    if (without_gl) no_gdk_gl.emplace("GDK_GL", "disable");
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  }
  // On X11 the web process, handed no device from here, opens its own display on the X server;
  // Wayland was not tried without the display here, so WebKit keeps it there.
  if (without_gl && GDK_IS_X11_DISPLAY(gdk_display_get_default())) load_no_egl_drivers();

  ostrel::Shell shell(options);
  auto instance = ostrel::claim_single_instance(ostrel::config::kAppId, argc, argv, [&] { shell.present_main(); });
  if (auto* error = std::get_if<std::string>(&instance)) return fail(*error);
  if (std::get<ostrel::Instance>(instance) == ostrel::Instance::HandedOver) return 0;

  if (auto error = shell.start()) return fail(*error);
  gtk_main();
  shell.stop_service();
  return 0;
}
