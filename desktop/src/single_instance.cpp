#include "single_instance.h"

#include <gio/gio.h>

#include <algorithm>

namespace ostrel {
namespace {

constexpr char kInterface[] = "org.SingleInstance.DBus";
constexpr char kIntrospection[] =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

std::string bus_name(std::string_view app_id) { return std::string(app_id) + ".SingleInstance"; }

std::string object_path(std::string_view app_id) {
  std::string path = "/" + std::string(app_id) + "/SingleInstance";
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
    return;
  }
  // The second launch's arguments and working directory are deliberately unused.
  (*static_cast<std::function<void()>*>(data))();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable{on_method_call, nullptr, nullptr, {}};

std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::variant<Instance, std::string> claim_single_instance(std::string_view app_id, int argc, char** argv,
                                                           std::function<void()> on_second_launch) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return "cannot reach the session bus: " + take_message(error);

  std::string name = bus_name(app_id), path = object_path(app_id);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The object is exported before the name is claimed, so a second launch never finds the name
  // without the method behind it. The connection and the callback live for the whole process.
  guint registration = g_dbus_connection_register_object(
      bus, path.c_str(), g_dbus_node_info_lookup_interface(info, kInterface), &kVTable,
      new std::function<void()>(std::move(on_second_launch)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); }, &error);
  g_dbus_node_info_unref(info);
  if (!registration) return "cannot register the single-instance object: " + take_message(error);

  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return "cannot claim " + name + ": " + take_message(error);
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */) return Instance::Primary;

  g_dbus_connection_unregister_object(bus, registration);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (int i = 0; i < argc; ++i) g_variant_builder_add(&args, "s", argv[i]);
  char* cwd = g_get_current_dir();
  reply = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), kInterface, "ExecuteCallback",
                                      g_variant_new("(ass)", &args, cwd), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                      nullptr, &error);
  g_free(cwd);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);  // the running instance's answer changes nothing here
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return Instance::HandedOver;
}

}  // namespace ostrel
