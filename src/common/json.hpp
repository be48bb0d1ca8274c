// JSON documents (nlohmann::json) and the program's wire conventions: object
// keys in ascending byte order, integers as integers, floats in their shortest
// form that reads back exactly (whole values keep one decimal place, 1e21
// style exponents), non-finite floats as null. Parsing never throws: it
// returns the parser's message, and refuses nesting deeper than a fixed limit
// so that hostile input cannot exhaust the stack. All functions are pure.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace lorvane {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest array/object nesting that parse_json accepts.
inline constexpr int kMaxJsonDepth = 512;

// Parses exactly one JSON value (JSON white space around it allowed) from the
// whole text: a NUL byte anywhere makes it unreadable. The message is the
// parser's, as valid UTF-8.
Result<Json> parse_json(std::string_view text);

// Shortest round-trip text of a finite float, always with a fraction or an
// exponent: 1.0, 1.5, 0.001, 1e21, 1.5e-7.
std::string format_f64(double value);

// Compact JSON text by the conventions above (keys of `Json` objects are
// already ordered; `OrderedJson` keeps its insertion order).
std::string dump_json(const Json& value);
std::string dump_json(const OrderedJson& value);

// The JSON string literal of a text, quotes included.
std::string json_quote(std::string_view text);

// The member `key` of an object, or nullptr when `value` is no object or has
// no such key.
const Json* json_member(const Json* value, std::string_view key);
const Json* json_member(const Json& value, std::string_view key);

// The member under the first of the keys that the object has (whatever its
// value: a later key is looked at only when the earlier ones are absent), or
// nullptr.
const Json* json_first_member(const Json& value, std::initializer_list<std::string_view> keys);

}  // namespace lorvane
