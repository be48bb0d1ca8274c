/*
 * Decides, for each hop of a redirect chain, where the hop goes relative to the request's origin
 * and which headers may go with it. hop_target parses the hop's URL into an origin. It records
 * whether that origin differs from the request's own, and whether a Cookie may go there: https, or
 * a loopback host as judged by is_loopback_host. header_goes then applies three checks in order:
 * the cookie rule, the caller's filter, and the rule that holds secret headers back on other
 * origins.
 */
#include "common/http_hop_rules.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "common/text.hpp"

namespace lorvane::http {
namespace {

constexpr std::string_view kLocalhost = "localhost";

bool is_loopback_ipv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// ::1, or an IPv4-mapped loopback address (::ffff:127.x.y.z).
bool is_loopback_ipv6(const std::string& text) {
  in6_addr address{};
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
  return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

}  // namespace

bool is_loopback_host(std::string_view raw) {
  std::string host = ascii_lower(raw);
  // The size test keeps "[]" out of this branch; it falls through to the name checks and fails
  // inet_pton.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    const std::size_t zone = host.find('%');  // fe80::1%eth0: the zone is not the address
    return is_loopback_ipv6(host.substr(0, zone));
  }
  // A trailing dot names the same host, so "localhost." is treated like "localhost".
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host == kLocalhost) return true;
  // A subdomain of localhost such as "api.localhost" counts; the dot test before the suffix keeps
  // "notlocalhost" out.
  if (host.size() > kLocalhost.size() && host.ends_with(kLocalhost) &&
      host[host.size() - kLocalhost.size() - 1] == '.') {
    return true;
  }
  return is_loopback_ipv4(host);
}

bool may_carry_cookie(const Origin& origin) {
  return origin.scheme == "https" || is_loopback_host(origin.host);
}

namespace detail {

HopTarget hop_target(const std::optional<Origin>& request_origin, std::string_view url) {
  HopTarget target;
  const std::optional<Origin> origin = url_origin(url);
  // An unreadable URL keeps the defaults: another origin, no cookie and an empty host, the
  // strictest case.
  if (!origin) return target;
  target.host = origin->host;
  // With no request origin, every hop counts as another origin, so secret headers are held back.
  target.other_origin = !request_origin || *origin != *request_origin;
  target.cookie_allowed = may_carry_cookie(*origin);
  return target;
}

bool is_secret_header(std::string_view name, const std::vector<std::string>& extra) {
  const auto same = [&](std::string_view secret) { return iequals_ascii(name, secret); };
  return std::any_of(std::begin(DEFAULT_SECRET_HEADERS), std::end(DEFAULT_SECRET_HEADERS), same) ||
         std::any_of(extra.begin(), extra.end(), same);
}

bool header_goes(const Header& header, const HopTarget& hop, const HeaderFilter& filter,
                 const std::vector<std::string>& extra_secrets) {
  // The cookie test runs before the filter, so no filter can send a Cookie to a plain-http host
  // that is not loopback.
  if (iequals_ascii(header.name, "Cookie") && !hop.cookie_allowed) return false;
  const bool allowed = !filter || filter(hop.host, header);
  if (!allowed) return false;
  // The filter, when set, has already agreed here. So a secret on another origin goes out only
  // with a filter, and is dropped without one.
  if (hop.other_origin && is_secret_header(header.name, extra_secrets)) return bool(filter);
  return true;
}

}  // namespace detail
}  // namespace lorvane::http
