#include "store/secret_store.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ostrel::store::secrets {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema made{};
    made.name = "example.ostrel.Budget.SealingKey";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &s;
}

// A store that is there answers at once; one that waits (a prompt nobody sees, a hung daemon)
// is given up on, so the service's start is never held for long.
constexpr auto patience = std::chrono::seconds(8);

class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()), watcher_([this] {
    std::unique_lock lock(mutex_);
    if (!done_cv_.wait_for(lock, patience, [this] { return done_; })) g_cancellable_cancel(cancellable_);
  }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread watcher_;
};

std::string message_of(GError* error, const char* otherwise) {
  std::string out = error && error->message ? error->message : otherwise;
  if (error) g_error_free(error);
  return out;
}

struct Attributes {
  explicit Attributes(const std::string& key_id)
      : table(secret_attributes_build(schema(), "key-id", key_id.c_str(), nullptr)) {}
  ~Attributes() { g_hash_table_unref(table); }
  GHashTable* table;
};

SecretService* service(GCancellable* cancellable, std::string& why) {
  GError* error = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (!s) why = message_of(error, "no secret store on the session bus");
  return s;
}

// Every item kept under the id, secrets loaded where the item is unlocked; never unlocks.
GList* items_of(SecretService* s, const std::string& key_id, GCancellable* cancellable, std::string& why) {
  Attributes attributes(key_id);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(
      s, schema(), attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable, &error);
  if (error) why = message_of(error, "the secret store could not be searched");
  return items;
}

}  // namespace

Found find(const std::string& key_id) {
  Deadline deadline;
  Found out;
  SecretService* s = service(deadline.get(), out.why);
  if (!s) {
    out.what = Found::What::no_answer;
    return out;
  }
  std::string why;
  GList* items = items_of(s, key_id, deadline.get(), why);
  bool locked = false;
  for (GList* i = items; i; i = i->next) {
    auto* item = SECRET_ITEM(i->data);
    if (secret_item_get_locked(item)) {
      locked = true;
      continue;
    }
    SecretValue* value = secret_item_get_secret(item);
    if (!value) continue;
    gsize length = 0;
    const gchar* text = secret_value_get(value, &length);
    std::size_t bytes = 0;
    if (out.what != Found::What::key && length == 2 * Sealer::key_size &&
        sodium_hex2bin(out.key.data(), out.key.size(), text, length, nullptr, &bytes, nullptr) == 0 &&
        bytes == Sealer::key_size && Sealer::key_id_of(out.key) == key_id)
      out.what = Found::What::key;
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(s);
  if (out.what == Found::What::key) return out;
  if (!why.empty() || locked) {
    out.what = Found::What::no_answer;
    out.why = locked ? "the secret store holding the key is locked" : why;
  }
  return out;
}

std::optional<std::string> keep(const std::string& key_id, const Sealer::Key& key, const std::string& label) {
  Deadline deadline;
  std::string why;
  SecretService* s = service(deadline.get(), why);
  if (!s) return why;
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &error);
  std::optional<std::string> failed;
  if (!collection) {
    failed = message_of(error, "the secret store has no default keyring");
  } else if (secret_collection_get_locked(collection)) {
    failed = "the secret store's default keyring is locked";
  } else {
    char hex[2 * Sealer::key_size + 1];
    sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
    SecretValue* value = secret_value_new(hex, -1, "text/plain");
    sodium_memzero(hex, sizeof hex);
    Attributes attributes(key_id);
    SecretItem* item = secret_item_create_sync(collection, schema(), attributes.table, label.c_str(), value,
                                               SECRET_ITEM_CREATE_REPLACE, deadline.get(), &error);
    secret_value_unref(value);
    if (item) g_object_unref(item);
    else failed = message_of(error, "the secret store did not keep the key");
  }
  if (collection) g_object_unref(collection);
  g_object_unref(s);
  // Kept is only what can be read back: a store that says yes and loses it is no store.
  if (!failed && find(key_id).what != Found::What::key) failed = "the secret store did not give the key back";
  return failed;
}

void forget(const std::string& key_id) {
  Deadline deadline;
  std::string why;
  SecretService* s = service(deadline.get(), why);
  if (!s) return;
  GList* items = items_of(s, key_id, deadline.get(), why);
  for (GList* i = items; i; i = i->next) {
    auto* item = SECRET_ITEM(i->data);
    if (!secret_item_get_locked(item)) secret_item_delete_sync(item, deadline.get(), nullptr);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(s);
}

}  // namespace ostrel::store::secrets
