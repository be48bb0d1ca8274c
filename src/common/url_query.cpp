/*
 * Parses a URL with libcurl's URL API and hands its still-encoded query to http::form_decode. Both
 * curl objects are held by unique_ptr deleters, so every return path frees them.
 */
#include "common/url_query.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "common/form_decode.hpp"

namespace lorvane {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

}  // namespace

std::optional<http::QueryPairs> url_query_pairs(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  // c_str() would stop at an embedded NUL and curl would parse a shorter URL, so such text is
  // refused.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  // CURLU_NON_SUPPORT_SCHEME lets curl accept any scheme, not only those it can fetch.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  char* query = nullptr;
  // With no flags the query comes back still percent-encoded, and form_decode does the decoding.
  const CURLUcode code = curl_url_get(handle.get(), CURLUPART_QUERY, &query, 0);
  std::unique_ptr<char, CurlStringDeleter> owned(query);
  if (code == CURLUE_NO_QUERY || owned == nullptr) return http::QueryPairs{};
  if (code != CURLUE_OK) return std::nullopt;
  return http::form_decode(owned.get());
}

}  // namespace lorvane
