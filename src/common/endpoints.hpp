// Every external base address and host list in one place. The real values are
// the defaults; the built program reads overrides from environment variables
// (LORVANE_*_BASE, see README) once, and tests replace the whole set in
// process with set_endpoints(). Reading and replacing are thread-safe; a
// reader gets a consistent copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lorvane {

struct Endpoints {
  std::string web_base = "https://www.bilibili.com";  // no trailing "/"
  std::string api_base = "https://api.bilibili.com";
  std::string space_base = "https://space.bilibili.com";
  std::string passport_base = "https://passport.bilibili.com";
  std::vector<std::string> short_link_hosts = {"b23.tv", "bili2233.cn"};
  // Domains (with their sub-domains) that may receive the login cookie.
  std::vector<std::string> own_domains = {"bilibili.com", "b23.tv", "bili2233.cn"};
  std::string gemini_base = "https://generativelanguage.googleapis.com/v1beta";  // whole v1beta base
  std::string openai_base = "https://api.openai.com/v1";
};

// The built-in real addresses, without environment overrides.
Endpoints default_endpoints();
// The addresses in force: defaults, overridden by the environment on first use,
// or whatever set_endpoints() installed last.
Endpoints current_endpoints();
void set_endpoints(Endpoints endpoints);

// True when `host` is one of the own domains or a sub-domain of one (ASCII
// case-insensitive; a trailing dot is ignored).
bool is_own_domain(std::string_view host);

}  // namespace lorvane
