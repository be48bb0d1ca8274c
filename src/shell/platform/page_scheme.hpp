// The lorvane:// scheme: serves the page and the icons compiled into the
// program (GResource) under one fixed origin, marked secure; every other
// path answers "not found". Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace lorvane::shell::platform {

// The resource path behind a request path ("/" and "/index.html" are the
// page), or nullopt for a path outside the served set.
std::optional<std::string> resource_for_path(std::string_view path);

// The content type of a served resource path, by its extension.
std::string_view content_type_for(std::string_view resource);

void register_page_scheme(WebKitWebContext* context);

}  // namespace lorvane::shell::platform
