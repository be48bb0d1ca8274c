/*
 * Opens a link or path by checking it against the open rule and, only when the rule admits it,
 * starting xdg-open detached on the rule's target text; a start failure is reported inside
 * kOpenFailed's message.
 */
#include "server/link_opener.hpp"

#include <fmt/format.h>

#include "server/detached_program.hpp"
#include "server/open_rule.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kOpener = "xdg-open";
constexpr std::string_view kOpenFailed = "无法打开链接: {}";

std::string open_failed(std::string_view cause) {
  return fmt::format(fmt::runtime(kOpenFailed), cause);
}

}  // namespace

Result<void> open_with_xdg_open(const std::string& url) {
  auto target = openable_target(url);
  if (!target) return fail(target.error());
  auto started = start_detached_program({std::string(kOpener), std::move(target->text)});
  if (!started) return fail(open_failed(started.error()));
  return {};
}

}  // namespace lorvane::server
