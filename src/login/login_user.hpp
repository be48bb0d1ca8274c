// The current user of a login cookie, from the platform's nav reply. The
// cookie goes out only under the HTTP layer's rules for secrets: to the
// platform's own hosts, never along a redirect to another host.
#pragma once

#include <string_view>

#include "login/records.hpp"

namespace lorvane::login {

// The user that `cookie` (sent exactly as given) is logged in as. Never
// fails: a blank or unusable cookie, a failed request, a body that is not
// JSON, or a reply without data.isLogin true all give the empty user.
LoginUser fetch_login_user(std::string_view cookie);

}  // namespace lorvane::login
