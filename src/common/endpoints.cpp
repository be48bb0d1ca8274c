/*
 * Holds one process-wide set of endpoints behind a mutex. The first reader fills it from the
 * defaults with the environment overrides applied, and set_endpoints replaces it outright, after
 * which the environment is not read. Each reader gets a copy taken under the lock, and
 * is_own_domain matches hosts against the own_domains of such a copy.
 */
#include "common/endpoints.hpp"

#include <mutex>
#include <optional>

#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane {
namespace {

// Splits a comma list, trimming each item and dropping blank ones: " a, ,b " gives {"a", "b"}. The
// appended comma flushes the last item.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::string current;
  for (char c : text + ",") {
    if (c == ',') {
      std::string item = trim(current);
      if (!item.empty()) items.push_back(item);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return items;
}

// The built program can be pointed at fakes through the environment.
Endpoints from_environment() {
  Endpoints e = default_endpoints();
  const auto take = [](std::string& field, std::string_view name) {
    if (auto value = first_env({name})) field = *value;
  };
  take(e.web_base, "LORVANE_WEB_BASE");
  take(e.api_base, "LORVANE_API_BASE");
  take(e.space_base, "LORVANE_SPACE_BASE");
  take(e.passport_base, "LORVANE_PASSPORT_BASE");
  take(e.gemini_base, "LORVANE_GEMINI_BASE");
  take(e.openai_base, "LORVANE_OPENAI_BASE");
  if (auto hosts = first_env({"LORVANE_SHORT_LINK_HOSTS"})) e.short_link_hosts = split_list(*hosts);
  if (auto domains = first_env({"LORVANE_OWN_DOMAINS"})) e.own_domains = split_list(*domains);
  return e;
}

struct State {
  std::mutex mutex;
  std::optional<Endpoints> endpoints;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

Endpoints default_endpoints() { return Endpoints{}; }

Endpoints current_endpoints() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Filled only on the first read, so a set_endpoints call made before any read means the
  // environment is never consulted.
  if (!s.endpoints) s.endpoints = from_environment();
  return *s.endpoints;
}

void set_endpoints(Endpoints endpoints) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.endpoints = std::move(endpoints);
}

bool is_own_domain(std::string_view host) {
  std::string h = ascii_lower(host);
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h.empty()) return false;
  for (const std::string& raw : current_endpoints().own_domains) {
    const std::string domain = ascii_lower(raw);
    if (domain.empty()) continue;
    if (h == domain) return true;
    if (h.size() > domain.size() && h.ends_with(domain) && h[h.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace lorvane
