/*
 * Makes the bridge key from the service's token generator and checks each script message against
 * the page's origin and that key.
 */
#include "shell/bridge_guard.hpp"

#include "server/token.hpp"
#include "shell/app_config.hpp"

namespace lorvane::shell {

std::string make_bridge_key() { return server::make_token(); }

bool bridge_message_admitted(std::string_view view_uri, std::string_view given_key,
                             std::string_view key) {
  std::string page_prefix = std::string(kPageOrigin) + "/";
  if (!view_uri.starts_with(page_prefix)) return false;
  return !key.empty() && server::token_equals(given_key, key);
}

}  // namespace lorvane::shell
