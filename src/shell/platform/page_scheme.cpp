/*
 * Serves the page scheme from the program's compiled-in GResource data. on_request maps a request
 * path to a resource through resource_for_path, streams the resource's bytes with a type from
 * content_type_for, and fails every other request with a not-found error. register_page_scheme
 * installs that handler and marks the scheme secure and CORS-enabled.
 */
#include "shell/platform/page_scheme.hpp"

#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"

namespace lorvane::shell::platform {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* host_uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view uri = host_uri ? host_uri : "";
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> resource;
  // Only a URI that starts with the page origin followed by a slash gets a resource; any other
  // origin gets not-found even for a valid path.
  if (uri.starts_with(std::string(kPageOrigin) + "/"))
    resource = resource_for_path(path ? path : "");
  GBytes* bytes =
      resource ? g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
               : nullptr;
  if (bytes == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  std::string type(content_type_for(*resource));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::optional<std::string> resource_for_path(std::string_view path) {
  if (path.empty() || path == "/" || path == "/index.html") return std::string(kPageResource);
  // An icon must be a single name directly under "/icons/": "/icons/app.png" maps to the prefix
  // plus that path, while "/icons/a/b.png" (a slash at index 7 or later) and any path containing
  // ".." are refused.
  if (path.starts_with("/icons/") && path.find("..") == std::string_view::npos &&
      path.find('/', 7) == std::string_view::npos) {
    return std::string(kResourcePrefix) + std::string(path);
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view resource) {
  if (resource.ends_with(".html")) return "text/html; charset=utf-8";
  if (resource.ends_with(".png")) return "image/png";
  // Any other extension is sent as plain bytes.
  return "application/octet-stream";
}

void register_page_scheme(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lorvane::shell::platform
