// Logging facade: records carry a level and a target (the module path). The
// program installs no sink, so records go nowhere unless a sink is set (tests
// may install one). Thread-safe.
#pragma once

#include <functional>
#include <string_view>

namespace lorvane {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

void set_log_sink(LogSink sink);  // an empty sink removes it
void log_record(LogLevel level, std::string_view target, std::string_view message);

}  // namespace lorvane
