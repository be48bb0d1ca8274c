/*
 * Tests how free text becomes a video reference. parse_video_target finds a BV or av identifier
 * and a page, find_video_link picks a link or a scheme-less short link, and resolve_video_ref uses
 * the link only when the text holds no identifier. The network tests follow redirects on a fake
 * platform server and check the final address, the fallback to the page body, size and redirect
 * limits, error texts, and which hops carry the cookie. ScopedEndpoints and ScopedEnv swap the
 * endpoint settings and the proxy variables for the length of a scope.
 */
#include "bilibili/target.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bilibili/fake_platform.hpp"
#include "bilibili/platform.hpp"
#include "common/text.hpp"

namespace lorvane::bilibili {
namespace {

using testing::FakePlatform;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exact text for blank input, and the prefix put before the trimmed input when nothing is
// recognised.
constexpr char kBlank[] = "请输入 B 站视频链接、BV 号或 av 号。";
const std::string kUnrecognised = "无法识别的视频标识：";

// A BV reference keeps aid empty, an av one keeps bvid empty, and the page defaults to 1.
VideoRef bv(std::string id, std::uint64_t page = 1) { return VideoRef{std::nullopt, id, page}; }
VideoRef av(std::uint64_t id, std::uint64_t page = 1) { return VideoRef{id, std::nullopt, page}; }

// Readable form for failure output, such as "aid=- bvid=BV1xx411c7mD page=3".
std::string describe(const Result<VideoRef>& result) {
  if (!result) return "error: " + result.error();
  return "aid=" + (result->aid ? std::to_string(*result->aid) : "-") +
         " bvid=" + result->bvid.value_or("-") + " page=" + std::to_string(result->page);
}

TEST(ParseVideoTarget, FindsTheIdentifierAndThePage) {
  struct Case {
    std::string text;
    std::optional<VideoRef> expected;  // else the unrecognised message
  };
  const std::string id = "BV1xx411c7mD";
  const std::string page = "https://www.bilibili.com/video/" + id;
  // Page rules: the first p or P parameter after ? or & counts, read as ASCII digits across the
  // full uint64 range; an empty, zero, overflowing, full-width or partly non-digit value gives
  // page 1. BV is case-sensitive, BV plus ten more characters, found anywhere, and beats any av.
  // av takes any case, must not follow an ASCII letter or digit, and fails at 21 digits; only its
  // first match is tried.
  const Case cases[] = {
      {id, bv(id)},
      {"  " + id + "\u3000\n", bv(id)},
      {page + "?p=3", bv(id, 3)},
      {page + "?spm_id_from=333&P=2", bv(id, 2)},
      {page + "?p=0", bv(id)},
      {page + "?p=", bv(id)},
      {page + "?p=18446744073709551615", bv(id, 18446744073709551615ull)},
      {page + "?p=18446744073709551616", bv(id)},
      {page + "?p=\uFF13", bv(id)},  // a full-width digit
      {page + "?p=3\uFF15", bv(id)},
      {page + "?p=2&p=5", bv(id, 2)},  // the first p= counts
      {id + " p=3", bv(id)},           // p= needs ? or &
      {page + "?xp=3", bv(id)},
      {"av123", av(123)},
      {"AV123", av(123)},
      {"aV123?p=2", av(123, 2)},
      {"https://www.bilibili.com/video/av123", av(123)},
      {"\u4E2D\u6587av12", av(12)},  // after a non-ASCII letter
      {"av0", av(0)},
      {"av1 " + id, bv(id)},  // BV wins over an earlier av
      {"av12" + id, bv(id)},
      {id + "EXTRA123", bv(id)},   // the first 12 characters
      {"xBV1xx411c7mDx", bv(id)},  // no word boundary
      {"xav1", std::nullopt},
      {"5av1", std::nullopt},
      {"bv1xx411c7mD", std::nullopt},
      {"BV1xx411c7m", std::nullopt},
      {"av123456789012345678901", std::nullopt},      // 21 digits
      {"av123456789012345678901 av5", std::nullopt},  // not retried on a later match
      {"av\uFF11\uFF12", std::nullopt},               // full-width digits
      {"av", std::nullopt},
      {"hello", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = parse_video_target(c.text);
    if (c.expected) {
      // Failures are checked against the exact message, which quotes the trimmed input.
      EXPECT_EQ(result, Result<VideoRef>(*c.expected)) << describe(result);
    } else {
      ASSERT_FALSE(result) << describe(result);
      EXPECT_EQ(result.error(), kUnrecognised + trim(c.text));
    }
  }
}

TEST(ParseVideoTarget, BlankTextAsksForInput) {
  // Trimming covers ASCII blanks and Unicode spaces such as U+3000 and U+00A0; whatever is left
  // empty asks for input.
  for (const std::string text : {"", "   ", "\u3000\t\n\u00A0"}) {
    const auto result = parse_video_target(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kBlank);
  }
  // Non-blank text is quoted after the same trimming.
  const auto unrecognised = parse_video_target("  xav1 \u3000");
  ASSERT_FALSE(unrecognised);
  EXPECT_EQ(unrecognised.error(), kUnrecognised + "xav1");
}

TEST(ParseVideoTarget, UnrecognisedTextIsQuotedAsValidUtf8) {
  // 0xFF and the 0xC3 lead byte, which is followed by no continuation byte, each become one
  // U+FFFD, so the quoted text is valid UTF-8.
  const auto result = parse_video_target("ab\xff\xc3(cd");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kUnrecognised + "ab\uFFFD\uFFFD(cd");
}

TEST(FindVideoLink, TakesTheFirstLinkElseAShortLinkWithoutScheme) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"看看 https://b23.tv/abc123 吧", "https://b23.tv/abc123"},
      {"(https://b23.tv/abc)", "https://b23.tv/abc)"},
      {"（https://b23.tv/abc）", "https://b23.tv/abc"},
      {"【标题】HTTP://B23.TV/x，后面", "HTTP://B23.TV/x"},
      {"a http://x.y/z\"q", "http://x.y/z"},
      {"<http://x.y/z>", "http://x.y/z"},
      {"b23.tv/abc https://example.com/x", "https://example.com/x"},
      {"分享 B23.TV/AbC9 给你", "https://B23.TV/AbC9"},
      {"bili2233.cn/xyz", "https://bili2233.cn/xyz"},
      {"xb23.tv/abc", "https://b23.tv/abc"},  // not anchored
      {"b23.tv/ab-c", "https://b23.tv/ab"},
      {"b23xtv/abc", std::nullopt},  // the dot is literal
      {"b23.tv/", std::nullopt},
      {"b23.tv/\u212A", std::nullopt},  // Kelvin sign is no ASCII letter
      {"ftp://b23.tv", std::nullopt},
      {"no link here", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto link = find_video_link(c.text);
    // No match is an empty optional inside a success, not an error.
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(*link, c.expected) << c.text;
  }
}

TEST(FindVideoLink, ShortLinkHostsComeFromTheEndpoints) {
  Endpoints endpoints = default_endpoints();
  // Hosts are matched literally and without case: "aab.example" not matching shows + is not a
  // pattern operator, and the default host stops matching once the list is replaced.
  endpoints.short_link_hosts = {"a+b.example", "c.example"};
  {
    fakes::ScopedEndpoints scoped(endpoints);
    EXPECT_EQ(find_video_link("a+b.example/x1").value(), "https://a+b.example/x1");
    EXPECT_EQ(find_video_link("C.example/y").value(), "https://C.example/y");
    EXPECT_EQ(find_video_link("aab.example/x1").value(), std::nullopt);
    EXPECT_EQ(find_video_link("b23.tv/x1").value(), std::nullopt);
  }
  // With an empty host list, no short link is recognised at all.
  endpoints.short_link_hosts = {};
  fakes::ScopedEndpoints none(endpoints);
  EXPECT_EQ(find_video_link("/abc b23.tv/x").value(), std::nullopt);
}

// Arbitrary bytes and megabytes of text: no crash, no runaway matching.
TEST(ParseVideoTarget, SurvivesArbitraryAndHugeInput) {
  // Embedded NULs, stray high bytes, megabyte runs of letters, digits, & and x, and a long repeat
  // of partial matches each stress the matchers.
  std::vector<std::string> inputs = {
      std::string("\0BV1xx411c7mD\0", 14),
      "\xFF\xFE av12 \xC3",
      std::string(2 << 20, 'a'),
      "?p=" + std::string(1 << 20, '9') + " av" + std::string(1 << 20, '1'),
      std::string(1 << 20, '&') + "p",
      "http://" + std::string(1 << 20, 'x'),
      std::string(256 << 10, '\xFF'),
  };
  std::string repeated;
  for (int i = 0; i < 40000; ++i) repeated += "b23.tv/ av ?p=x http:/";
  inputs.push_back(repeated);
  // A fixed seed keeps the random inputs the same on every run.
  std::mt19937 random(7);
  for (int i = 0; i < 100; ++i) {
    std::string bytes(static_cast<std::size_t>(random() % 300), '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    inputs.push_back(bytes);
  }
  for (const std::string& input : inputs) {
    (void)parse_video_target(input);
    // find_video_link must return a success on any input.
    ASSERT_TRUE(find_video_link(input));
  }
  // The identifier is found between NUL bytes because that string was built with an explicit
  // length of 14.
  EXPECT_EQ(parse_video_target(inputs[0]), Result<VideoRef>(bv("BV1xx411c7mD")));
  // A page number two million digits long overflows and falls back to page 1.
  const auto huge_page = parse_video_target("BV1xx411c7mD?p=" + std::string(2 << 20, '7'));
  EXPECT_EQ(huge_page, Result<VideoRef>(bv("BV1xx411c7mD")));
}

class ResolveVideoRefTest : public FakePlatform {
 protected:
  Result<VideoRef> resolve(const std::string& text,
                           std::optional<std::string> cookie = "SESSDATA=s") {
    // Each call builds a client on the fake with the cookie, or with none when nullopt is passed.
    http::Client platform = client(cookie);
    return resolve_video_ref(platform, text);
  }
  static constexpr char kCookie[] = "SESSDATA=s";
};

TEST_F(ResolveVideoRefTest, TextWithAnIdentifierMakesNoRequest) {
  // The BV and p=4 come from the text itself, so the short link after them is never requested.
  EXPECT_EQ(resolve("https://www.bilibili.com/video/BV1xx411c7mD?p=4 and " + url("/s/x")),
            Result<VideoRef>(bv("BV1xx411c7mD", 4)));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ResolveVideoRefTest, TextWithoutIdentifierOrLinkFailsWithoutRequest) {
  const auto unknown = resolve("just words");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), kUnrecognised + "just words");
  const auto blank = resolve(" \u3000 ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), kBlank);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ResolveVideoRefTest, FollowsRedirectsAndReadsTheFinalAddress) {
  // The second hop's relative Location resolves against the fake; the identifier and page come
  // from the final address, not from the BV inside the body.
  server_->on("/s/abc", fakes::redirect_reply(url("/s/mid")));
  server_->on("/s/mid", fakes::redirect_reply("/video/BV1Ab411c7mE?p=2&share=1", 301));
  server_->on("/video/BV1Ab411c7mE", fakes::json_reply("<html>BV1Zz999z9zZ</html>"));
  const auto result = resolve("【分享】 " + url("/s/abc") + " 快来看");
  EXPECT_EQ(result, Result<VideoRef>(bv("BV1Ab411c7mE", 2))) << describe(result);
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.header("Cookie"), kCookie);  // every hop within the own domains
    EXPECT_EQ(request.header("User-Agent"), std::string(BROWSER_USER_AGENT));
    EXPECT_EQ(request.header("Referer"), url("/"));
    EXPECT_EQ(request.header("Accept"), "application/json");
  }
}

TEST_F(ResolveVideoRefTest, ReadsTheBodyWhenTheAddressHoldsNoIdentifier) {
  struct Case {
    const char* name;
    std::string body;
    Result<VideoRef> expected;
  };
  // The landing address carries p=5, yet a BV found in the body gives page 1; the body takes the
  // first case-sensitive 12-character match, so "BV1Ab411c7mEzz" yields BV1Ab411c7mE.
  const std::string final_address = url("/landing?p=5");
  const Case cases[] = {
      {"identifier in the body, page 1", "<a href=\"/video/BV1Ab411c7mEzz\">x</a> BV1Cd411c7mF",
       bv("BV1Ab411c7mE")},
      {"no identifier in the body", "<html>nothing</html>",
       fail("短链接没有指向视频：" + final_address)},
      {"lower-case bv in the body", "bv1Ab411c7mE", fail("短链接没有指向视频：" + final_address)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->on("/landing", fakes::json_reply(c.body));
    server_->on("/s/body", fakes::redirect_reply("/landing?p=5"));
    EXPECT_EQ(resolve("see " + url("/s/body")), c.expected);
  }
}

// A link may point to anything; only the start of a huge page is read.
TEST_F(ResolveVideoRefTest, ReadsOnlyTheStartOfAHugePage) {
  // With 9 MiB of filler, the early BV is found, while the late one lies beyond what is read, so
  // that link counts as pointing to no video.
  const std::string filler(9 << 20, 'x');
  server_->on("/early", fakes::json_reply("BV1Ab411c7mE" + filler));
  server_->on("/late", fakes::json_reply(filler + "BV1Ab411c7mE"));
  EXPECT_EQ(resolve(url("/early")), Result<VideoRef>(bv("BV1Ab411c7mE")));
  EXPECT_EQ(resolve(url("/late")), Result<VideoRef>(fail("短链接没有指向视频：" + url("/late"))));
}

TEST_F(ResolveVideoRefTest, FailedExpansionsGiveTheClientText) {
  const auto not_found = resolve(url("/s/missing"));
  ASSERT_FALSE(not_found);
  // A 404 carries the client's status text and the requested address.
  EXPECT_EQ(not_found.error(),
            "短链接展开失败：HTTP status 404 Not Found for url (" + url("/s/missing") + ")");

  server_->on("/s/loop", fakes::redirect_reply("/s/loop"));
  const auto loop = resolve(url("/s/loop"));
  ASSERT_FALSE(loop);
  EXPECT_THAT(loop.error(), StartsWith("短链接展开失败："));
  EXPECT_EQ(server_->requests_to("/s/loop").size(), 11u);  // ten redirects, then it stops

  // Nothing is expected to listen on port 1, so this is a connection failure under the same
  // prefix.
  const auto refused = resolve("http://127.0.0.1:1/s/x");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("短链接展开失败："));
}

TEST_F(ResolveVideoRefTest, CookieGoesOnlyToTheOwnDomainsOnEveryHop) {
  server_->on("/s/out", fakes::redirect_reply(url("/s/foreign", "127.0.0.1")));
  server_->on("/s/foreign", fakes::redirect_reply(url("/video/BV1Ab411c7mE")));
  server_->on("/video/BV1Ab411c7mE", fakes::json_reply("ok"));
  const auto result = resolve(url("/s/out"));
  EXPECT_EQ(result, Result<VideoRef>(bv("BV1Ab411c7mE")));
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Cookie"), kCookie);       // localhost: own
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);  // 127.0.0.1: foreign
  EXPECT_EQ(requests[1].header("User-Agent"), std::string(BROWSER_USER_AGENT));
  EXPECT_EQ(requests[2].header("Cookie"), kCookie);

  // A pasted link on a foreign host goes without the cookie from its very first request.
  server_->clear_requests();
  server_->on("/page", fakes::json_reply("BV1Ab411c7mE"));
  EXPECT_TRUE(resolve("look " + url("/page", "127.0.0.1")));
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].header("Cookie"), std::nullopt);
}

// A pasted plain-http short link is requested without the cookie, although
// its host is an own domain: the fake plays the HTTP proxy, so that the
// public host name reaches it and the request can be watched on the wire.
TEST_F(ResolveVideoRefTest, CookieNeverGoesOverPlainHttpToAPublicHost) {
  // endpoints_for points the platform at the fake, and the own domains add the public short-link
  // and site hosts.
  Endpoints endpoints = fakes::endpoints_for(*server_);
  endpoints.own_domains = {"localhost", "b23.tv", "bilibili.com"};
  fakes::ScopedEndpoints scoped(endpoints);
  // Clearing no_proxy and all_proxy and setting http_proxy sends plain-HTTP requests through the
  // fake.
  fakes::ScopedEnv env = fakes::clear_env({"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"});
  env.set("http_proxy", server_->base_url());
  // Routes use the full absolute address because proxied requests carry it as their target.
  server_->on("http://b23.tv/abc",
              fakes::redirect_reply("http://www.bilibili.com/video/BV1Ab411c7mE"));
  server_->on("http://www.bilibili.com/video/BV1Ab411c7mE", fakes::json_reply("ok"));
  EXPECT_EQ(resolve("http://b23.tv/abc"), Result<VideoRef>(bv("BV1Ab411c7mE")));
  const auto requests = server_->requests();
  // Both hops go over plain http to own domains, and neither carries the cookie.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Cookie"), std::nullopt) << request.path;
    EXPECT_EQ(request.header("User-Agent"), std::string(BROWSER_USER_AGENT)) << request.path;
  }
}

TEST_F(ResolveVideoRefTest, AsciiParenthesisBelongsToTheLinkFullWidthOneDoesNot) {
  // One route with the ')' and one without it, so the resulting identifier shows which address the
  // link became.
  server_->on("/s/p)", fakes::redirect_reply("/video/BV1Ab411c7mE"));
  server_->on("/s/p", fakes::redirect_reply("/video/BV1Cd411c7mF"));
  server_->on("/video/BV1Ab411c7mE", fakes::json_reply(""));
  server_->on("/video/BV1Cd411c7mF", fakes::json_reply(""));
  EXPECT_EQ(resolve("(" + url("/s/p") + ")"), Result<VideoRef>(bv("BV1Ab411c7mE")));
  EXPECT_EQ(resolve("（" + url("/s/p") + "）"), Result<VideoRef>(bv("BV1Cd411c7mF")));
}

// A short link written without scheme carries no port, so it cannot reach the
// plain-HTTP fake: find_video_link shows the address it becomes, and here the
// request goes to https on port 443 of the host as written, where nothing
// listens, and fails as an expansion failure.
TEST_F(ResolveVideoRefTest, ShortLinkWithoutSchemeIsRequestedOverHttps) {
  Endpoints endpoints = fakes::endpoints_for(*server_);
  // Making localhost a short-link host lets the scheme-less text match.
  endpoints.short_link_hosts = {"localhost"};
  fakes::ScopedEndpoints scoped(endpoints);
  EXPECT_EQ(find_video_link("share LocalHost/Ab1 now").value(), "https://LocalHost/Ab1");
  const auto result = resolve("share LocalHost/Ab1 now");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("短链接展开失败："));
  EXPECT_THAT(result.error(), HasSubstr("443"));
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace lorvane::bilibili
