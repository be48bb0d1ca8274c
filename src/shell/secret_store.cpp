/*
 * Wraps libsecret's asynchronous password calls; each call gets a heap context that its completion
 * takes back and frees. Writes of a name go through its slot: write starts one at once or parks it
 * as pending, start_write keeps its waiters in running_, and finish_write, run by the completion,
 * starts the pending write before telling the waiters.
 */
#include "shell/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "shell/open_targets.hpp"

namespace lorvane::shell {
namespace {

// The schema is static, so the pointer passed to every call stays valid; items are matched on the
// one string attribute "name".
const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.ferrowind.lorvane",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

// Frees the error it is given; a null error or a null message gives "unknown error".
std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

struct WriteContext {
  SecretStore* store;
  std::string name;
  bool clearing;
};

void on_written(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the context that start_write allocated, so it is freed on every return.
  std::unique_ptr<WriteContext> context(static_cast<WriteContext*>(data));
  GError* error = nullptr;
  // For a clear, only an error counts as failure, so clearing an item that does not exist still
  // succeeds.
  gboolean ok = context->clearing ? (secret_password_clear_finish(result, &error), error == nullptr)
                                  : secret_password_store_finish(result, &error);
  if (ok) return context->store->finish_write(context->name, {});
  std::string_view templ = context->clearing ? kSecretClearFailed : kSecretStoreFailed;
  context->store->finish_write(context->name, fail(fill(templ, error_text(error))));
}

struct LoadContext {
  SecretStore::Loaded done;
};

void on_loaded(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LoadContext> context(static_cast<LoadContext*>(data));
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(result, &error);
  if (error != nullptr) return context->done(fail(fill(kSecretLoadFailed, error_text(error))));
  // No error and no value means the item does not exist: an empty optional, not a failure.
  if (value == nullptr) return context->done(std::optional<std::string>());
  std::string text(value);
  secret_password_free(value);
  context->done(std::optional<std::string>(std::move(text)));
}

}  // namespace

void SecretStore::load(const std::string& name, Loaded done) {
  auto* context = new LoadContext{std::move(done)};
  secret_password_lookup(schema(), nullptr, on_loaded, context, "name", name.c_str(), nullptr);
}

void SecretStore::write(const std::string& name, std::optional<std::string> value, Done done) {
  Slot& slot = slots_[name];
  if (!slot.busy) {
    slot.busy = true;
    return start_write(name, Write{std::move(value), {std::move(done)}});
  }
  // Writes A, B, C while A runs: B is parked, C replaces its value and adds its waiter, so both
  // B's and C's callbacks get C's outcome.
  if (!slot.pending) slot.pending.emplace();
  slot.pending->value = std::move(value);  // the latest write wins
  slot.pending->waiters.push_back(std::move(done));
}

void SecretStore::start_write(const std::string& name, Write write) {
  running_[name] = std::move(write.waiters);
  auto* context = new WriteContext{this, name, !write.value};
  if (!write.value) {
    secret_password_clear(schema(), nullptr, on_written, context, "name", name.c_str(), nullptr);
    return;
  }
  std::string label = "Lorvane: " + name;
  secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), write.value->c_str(),
                        nullptr, on_written, context, "name", name.c_str(), nullptr);
}

void SecretStore::finish_write(const std::string& name, Result<void> outcome) {
  // Taken out first, because start_write of the pending write overwrites running_[name].
  std::vector<Done> waiters = std::move(running_[name]);
  running_.erase(name);
  Slot& slot = slots_[name];
  if (slot.pending) {
    Write next = std::move(*slot.pending);
    slot.pending.reset();
    start_write(name, std::move(next));
  } else {
    slot.busy = false;
  }
  // Waiters run only after the slot is updated, so a write they start is queued behind the next
  // write or started at once.
  for (Done& waiter : waiters) waiter(outcome);
}

}  // namespace lorvane::shell
