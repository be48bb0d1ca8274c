// The login cookies a confirmed QR poll hands out: collected from the
// reply's Set-Cookie headers and from the query of `data.url`, and joined
// into the cookie string the page stores. Pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::login {

// The cookies that are kept, in the order of the cookie string.
inline constexpr std::string_view LOGIN_COOKIE_NAMES[] = {"SESSDATA", "bili_jct", "DedeUserID",
                                                          "DedeUserID__ckMd5", "sid"};

// Name -> value, only names of LOGIN_COOKIE_NAMES and only non-empty values.
using CollectedCookies = std::map<std::string, std::string, std::less<>>;

// Reads every Set-Cookie value in order; a later value replaces an earlier
// one. Values that are not UTF-8, whose first part has no "=", or whose name
// is empty are skipped; so are empty values.
void collect_set_cookies(const std::vector<std::string>& set_cookie_values,
                         CollectedCookies& cookies);
// Adds the pairs of the URL's query (form-decoded, in order) whose names are
// not collected yet. A text that is no absolute URL adds nothing.
void collect_url_cookies(std::string_view url, CollectedCookies& cookies);
// "name=value" pairs in LOGIN_COOKIE_NAMES order, joined with "; ".
std::string cookie_string(const CollectedCookies& cookies);

}  // namespace lorvane::login
