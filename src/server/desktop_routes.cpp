// The routes that reach the desktop: opening a link or path, and the folder
// picker. Both block the calling thread until the desktop has answered.
#include "server/desktop.hpp"
#include "server/routes.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kPickFolderTitle = "选择笔记保存目录";

}  // namespace

Json open_url_route(const RouteInput& input) {
  const Json body = body_json_or_empty(input.body);
  const Json* url = json_member(body, "url");
  const std::string text = url && url->is_string() ? url->get<std::string>() : std::string();
  const Result<void> opened = desktop_open_url(text);
  if (!opened) return Json{{"error", opened.error()}};
  return Json{{"ok", true}};
}

Json pick_folder_route(const RouteInput&) {
  const std::optional<std::string> folder = desktop_pick_folder(std::string(kPickFolderTitle));
  if (!folder) return Json{{"cancelled", true}};
  return Json{{"path", *folder}};
}

}  // namespace lorvane::server
