#include "bilibili/target.hpp"

#include <fmt/format.h>

#include <cctype>

#include "bilibili/client.hpp"
#include "bilibili/readers.hpp"
#include "common/endpoints.hpp"
#include "common/regex.hpp"
#include "common/text.hpp"

namespace lorvane::bilibili {
namespace {

constexpr char kBlankTarget[] = "请输入 B 站视频链接、BV 号或 av 号。";
constexpr char kUnrecognised[] = "无法识别的视频标识：{}";
constexpr char kExpandFailed[] = "短链接展开失败：{}";
constexpr char kNoVideoBehindLink[] = "短链接没有指向视频：{}";

// A pattern that never matches, for an empty host list.
constexpr std::string_view kNeverMatches = "(?!)";

// The link comes from the user's text and may point anywhere, so only this
// much of its page is kept to look for an identifier; the transfer stops there.
constexpr std::size_t kMaxLinkPageBytes = std::size_t{8} << 20;

// The host as a literal: ASCII punctuation escaped (a backslash before any
// other ASCII punctuation is a literal in PCRE2), everything else as it is.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::ispunct(byte) != 0) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Group 1 of the first match, when the expression matches.
std::optional<std::string> first_group(const Regex& regex, std::string_view subject) {
  auto match = regex.first_match(subject);
  if (!match || match->groups.size() < 2 || !match->groups[1]) return std::nullopt;
  return std::move(*match->groups[1]);
}

// The first p= value; absent, unreadable (too large, non-ASCII digits) or 0 give 1.
std::uint64_t page_of(const Regex& page_re, std::string_view text) {
  const auto digits = first_group(page_re, text);
  if (!digits) return 1;
  const std::uint64_t page = parse_ascii_u64(*digits).value_or(0);
  return page == 0 ? 1 : page;
}

// GETs the link with the cookie kept to the platform's own domains on every
// hop. Only the start of the page is kept; a body that cannot be read counts
// as empty.
Result<http::Response> open_link(http::Client& client, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.filter = cookie_only_to_own_domains();
  request.max_body_bytes = kMaxLinkPageBytes;
  auto response = client.send(request);
  if (!response) return fail(response.error());
  if (response->body_error) response->body.clear();
  return response;
}

}  // namespace

std::string short_link_re() {
  std::string hosts;
  for (const std::string& host : current_endpoints().short_link_hosts) {
    if (host.empty()) continue;
    if (!hosts.empty()) hosts.push_back('|');
    hosts += regex_literal(host);
  }
  if (hosts.empty()) return std::string(kNeverMatches);
  // Only the host ignores letter case: under (?i) the code's class would also
  // take non-ASCII letters that fold to ASCII ones (U+212A, U+017F).
  return fmt::format("(?i:({}))/([0-9A-Za-z]+)", hosts);
}

Result<VideoRef> parse_video_target(std::string_view text) {
  const std::string trimmed = trim(text);
  if (trimmed.empty()) return fail(kBlankTarget);
  auto page_re = Regex::compile(PAGE_RE);
  if (!page_re) return fail(page_re.error());
  auto bv_re = Regex::compile(BV_RE);
  if (!bv_re) return fail(bv_re.error());
  auto av_re = Regex::compile(AV_RE);
  if (!av_re) return fail(av_re.error());

  VideoRef reference;
  reference.page = page_of(*page_re, trimmed);
  if (auto bvid = first_group(*bv_re, trimmed)) {
    reference.bvid = std::move(*bvid);
    return reference;
  }
  // Only the first av match counts; an unreadable number is not retried.
  if (const auto digits = first_group(*av_re, trimmed)) {
    if (const auto aid = parse_ascii_u64(*digits)) {
      reference.aid = *aid;
      return reference;
    }
  }
  // The message is shown to the user: bad bytes of the input become U+FFFD.
  return fail(fmt::format(kUnrecognised, sanitize_utf8(trimmed)));
}

Result<std::optional<std::string>> find_video_link(std::string_view text) {
  auto link_re = Regex::compile(LINK_RE);
  if (!link_re) return fail(link_re.error());
  auto short_re = Regex::compile(short_link_re());
  if (!short_re) return fail(short_re.error());
  if (auto link = link_re->first_match(text)) return std::move(link->groups[0]);
  auto short_link = short_re->first_match(text);
  if (!short_link || !short_link->groups[1] || !short_link->groups[2]) {
    return std::optional<std::string>();
  }
  return fmt::format("https://{}/{}", *short_link->groups[1], *short_link->groups[2]);
}

Result<VideoRef> resolve_video_ref(http::Client& client, std::string_view text) {
  auto parsed = parse_video_target(text);
  if (parsed) return parsed;
  auto link = find_video_link(text);
  if (!link) return fail(link.error());
  if (!*link) return parsed;

  auto page = open_link(client, std::move(**link));
  if (!page) return fail(fmt::format(kExpandFailed, page.error()));
  const http::Response& head = *page;
  if (!head.ok()) return fail(fmt::format(kExpandFailed, http::status_error_text(head)));

  if (auto from_address = parse_video_target(head.final_url)) return from_address;
  auto bv_re = Regex::compile(BV_RE);
  if (!bv_re) return fail(bv_re.error());
  if (auto bvid = first_group(*bv_re, head.body)) {
    return VideoRef{std::nullopt, std::move(*bvid), 1};
  }
  return fail(fmt::format(kNoVideoBehindLink, head.final_url));
}

}  // namespace lorvane::bilibili
