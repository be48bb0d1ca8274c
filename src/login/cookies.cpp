/*
 * Reads login cookies from the Set-Cookie values and from a URL's query into one map, then joins
 * them in a fixed order. Header values are read first and win on any name clash, because
 * collect_set_cookies overwrites entries while collect_url_cookies only adds missing ones. Names
 * outside LOGIN_COOKIE_NAMES are dropped.
 */
#include "login/cookies.hpp"

#include <algorithm>
#include <iterator>

#include "common/text.hpp"
#include "common/url_query.hpp"

namespace lorvane::login {
namespace {

bool is_login_cookie(std::string_view name) {
  return std::find(std::begin(LOGIN_COOKIE_NAMES), std::end(LOGIN_COOKIE_NAMES), name) !=
         std::end(LOGIN_COOKIE_NAMES);
}

}  // namespace

void collect_set_cookies(const std::vector<std::string>& set_cookie_values,
                         CollectedCookies& cookies) {
  for (const std::string& header : set_cookie_values) {
    if (!is_valid_utf8(header)) continue;
    // Only the text before the first ';' is the name=value pair; attributes such as Path or
    // Expires are ignored.
    const std::string_view pair = std::string_view(header).substr(0, header.find(';'));
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // Name and value are trimmed by Unicode White_Space; a value of only spaces trims to empty and
    // is dropped.
    std::string name = trim(pair.substr(0, eq));
    std::string value = trim(pair.substr(eq + 1));
    if (name.empty() || value.empty() || !is_login_cookie(name)) continue;
    cookies.insert_or_assign(std::move(name), std::move(value));
  }
}

void collect_url_cookies(std::string_view url, CollectedCookies& cookies) {
  if (url.empty()) return;
  const auto pairs = url_query_pairs(url);
  if (!pairs) return;
  for (const auto& [name, value] : *pairs) {
    if (value.empty() || !is_login_cookie(name)) continue;
    // try_emplace leaves a name already taken from a header untouched. URL names are matched
    // exactly, untrimmed.
    cookies.try_emplace(name, value);
  }
}

std::string cookie_string(const CollectedCookies& cookies) {
  std::string out;
  // The order comes from LOGIN_COOKIE_NAMES, not from the map's sorting. find takes a string_view
  // because the map uses std::less<>.
  for (std::string_view name : LOGIN_COOKIE_NAMES) {
    const auto found = cookies.find(name);
    if (found == cookies.end()) continue;
    if (!out.empty()) out += "; ";
    out.append(name).append("=").append(found->second);
  }
  return out;
}

}  // namespace lorvane::login
