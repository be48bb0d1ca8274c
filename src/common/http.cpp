// The client drives one curl easy handle per exchange hop: the handle is reset
// and configured afresh for every hop (so nothing of an earlier request leaks
// into the next one), while curl keeps its connection cache across resets.
// curl never follows a redirect itself; exchange() does, so that the header
// filter can run once per hop with that hop's host.
#include "common/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <mutex>

#include "common/http_hop_rules.hpp"
#include "common/text.hpp"

namespace lorvane::http {
namespace {

// Messages raised by this file; curl's own texts fill every other failure.
constexpr char kTimedOut[] = "Operation timed out after {} milliseconds";
constexpr char kTooManyRedirects[] = "Maximum ({}) redirects followed";
constexpr char kInvalidHeader[] = "The HTTP header \"{}\" has an invalid name or value";
constexpr char kUploadFileError[] = "Cannot upload the file {}: {}";

using Clock = std::chrono::steady_clock;

// curl's receive buffer: its default for ordinary replies, larger for a
// streamed body.
constexpr long kPlainReadBytes = 16L * 1024;
constexpr long kStreamedReadBytes = 256L * 1024;

// --- RAII around curl's handles -------------------------------------------

template <auto Free>
struct CurlDeleter {
  template <class T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter<curl_easy_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter<curl_slist_free_all>>;
using MimeHandle = std::unique_ptr<curl_mime, CurlDeleter<curl_mime_free>>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter<curl_url_cleanup>>;
using CurlString = std::unique_ptr<char, CurlDeleter<curl_free>>;

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

// --- Error texts ------------------------------------------------------------

// The message of a failed curl call: the transfer's error buffer when curl
// wrote one (it names host, port and cause), else curl's generic text. A host
// name from the network may hold any bytes: the text is made valid UTF-8.
std::string curl_error_text(CURLcode code, const char* error_buffer = nullptr) {
  if (error_buffer != nullptr && error_buffer[0] != '\0') {
    std::string text(error_buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return sanitize_utf8(text);
  }
  return curl_easy_strerror(code);
}

std::string curl_error_text(CURLUcode code) { return curl_url_strerror(code); }

// Applies options and keeps the first failure, so that a hop is configured in
// one straight sequence and checked once.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}
  template <class T>
  void set(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (first_error_ == CURLE_OK) first_error_ = code;
  }
  CURLcode first_error() const { return first_error_; }

 private:
  CURL* easy_;
  CURLcode first_error_ = CURLE_OK;
};

// --- URLs -------------------------------------------------------------------

Result<UrlHandle> parse_url(const std::string& url, unsigned flags = 0) {
  UrlHandle handle(curl_url());
  if (!handle) return fail(curl_error_text(CURLUE_OUT_OF_MEMORY));
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), flags);
  if (code != CURLUE_OK) return fail(curl_error_text(code));
  return handle;
}

Result<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(url, part, &text, 0);
  if (code != CURLUE_OK) return fail(curl_error_text(code));
  CurlString owned(text);
  return std::string(owned.get());
}

// The absolute address a Location header points to, relative to `base`.
// Spaces and non-ASCII bytes are percent-encoded, as curl does for redirects.
Result<std::string> resolve_location(const std::string& base, const std::string& location) {
  auto url = parse_url(base);
  if (!url) return fail(url.error());
  const CURLUcode code = curl_url_set(url->get(), CURLUPART_URL, location.c_str(),
                                      CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) return fail(curl_error_text(code));
  return url_part(url->get(), CURLUPART_URL);
}

// --- Request headers --------------------------------------------------------

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

bool names_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& header) { return iequals_ascii(header.name, name); });
}

// The defaults the request does not name, in order, then the request's own.
Result<Headers> merge_headers(const Headers& defaults, const Headers& own) {
  Headers merged;
  for (const Header& header : defaults) {
    if (!names_header(own, header.name)) merged.push_back(header);
  }
  merged.insert(merged.end(), own.begin(), own.end());
  for (const Header& header : merged) {
    if (!is_valid_header_name(header.name) || !is_valid_header_value(header.value)) {
      return fail(fmt::format(kInvalidHeader, header.name));
    }
  }
  return merged;
}

Result<void> append_line(HeaderList& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) return fail(curl_error_text(CURLE_OUT_OF_MEMORY));
  list.release();
  list.reset(head);
  return {};
}

// The header lines of one hop. curl drops "Name:" lines with nothing after
// the colon, so an empty value is written "Name;". An empty "Expect:" keeps
// curl from waiting for "100 Continue" before a body.
Result<HeaderList> hop_header_list(const Headers& headers, const HeaderFilter& filter,
                                   const detail::HopTarget& hop,
                                   const std::vector<std::string>& extra_secrets, bool sends_body) {
  HeaderList list;
  for (const Header& header : headers) {
    if (!detail::header_goes(header, hop, filter, extra_secrets)) continue;
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (auto added = append_line(list, line); !added) return fail(added.error());
  }
  if (sends_body && !names_header(headers, "Expect")) {
    if (auto added = append_line(list, "Expect:"); !added) return fail(added.error());
  }
  return list;
}

// --- Request bodies ---------------------------------------------------------

Result<void> add_form_part(curl_mime* mime, const FormPart& form_part) {
  curl_mimepart* part = curl_mime_addpart(mime);
  if (part == nullptr) return fail(curl_error_text(CURLE_OUT_OF_MEMORY));
  CURLcode code = curl_mime_name(part, form_part.name.c_str());
  if (code == CURLE_OK && form_part.file) {
    code = curl_mime_filedata(part, form_part.file->c_str());
    if (code != CURLE_OK) {
      return fail(fmt::format(kUploadFileError, form_part.file->string(), curl_error_text(code)));
    }
  } else if (code == CURLE_OK) {
    code = curl_mime_data(part, form_part.value.data(), form_part.value.size());
  }
  if (code == CURLE_OK && !form_part.file_name.empty()) {
    code = curl_mime_filename(part, form_part.file_name.c_str());
  }
  if (code == CURLE_OK && !form_part.content_type.empty()) {
    code = curl_mime_type(part, form_part.content_type.c_str());
  }
  if (code != CURLE_OK) return fail(curl_error_text(code));
  return {};
}

Result<MimeHandle> build_mime(CURL* easy, const std::vector<FormPart>& parts) {
  MimeHandle mime(curl_mime_init(easy));
  if (!mime) return fail(curl_error_text(CURLE_OUT_OF_MEMORY));
  for (const FormPart& part : parts) {
    if (auto added = add_form_part(mime.get(), part); !added) return fail(added.error());
  }
  return mime;
}

// --- Receiving --------------------------------------------------------------

// Optional white space around a header value: spaces and tabs only.
std::string trim_ows(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 404 Not Found" -> 404 and "Not Found"; HTTP/2 sends no reason.
void parse_status_line(std::string_view line, Response& response) {
  const std::size_t code_start = line.find(' ');
  if (code_start == std::string_view::npos) return;
  std::string_view rest = line.substr(code_start + 1);
  long status = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
  if (error != std::errc()) return;
  response.status = status;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  response.reason = trim_ows(rest);
}

// What one hop receives: its head (through the header callback) and its body
// (through the write callback). Redirect bodies are dropped; the final body
// goes to the chunk handler when one is set, else into the response.
struct Reception {
  CURL* easy = nullptr;
  bool follow_redirects = true;
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  std::optional<std::uint64_t> max_body;

  Response response;
  bool head_done = false;
  bool follow = false;   // a redirect this hop's caller goes on to follow
  bool stopped = false;  // a handler asked to stop
  std::exception_ptr exception;

  bool header_line(std::string_view line);
  bool body_bytes(std::string_view chunk);

 private:
  bool end_of_head();
};

bool Reception::header_line(std::string_view line) {
  if (head_done) return true;  // trailers after a chunked body
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    response.headers.clear();  // a new head, after an interim 1xx one
    parse_status_line(line, response);
  } else if (line.empty()) {
    return end_of_head();
  } else if ((line[0] == ' ' || line[0] == '\t') && !response.headers.empty()) {
    std::string& value = response.headers.back().value;  // obsolete line folding
    value.push_back(' ');
    value.append(trim_ows(line));
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    response.headers.push_back(
        {std::string(line.substr(0, colon)), trim_ows(line.substr(colon + 1))});
  }
  return true;
}

bool Reception::end_of_head() {
  if (response.status >= 100 && response.status <= 199) return true;  // interim head
  head_done = true;
  if (response.reason.empty()) response.reason = canonical_reason(response.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    response.content_length = static_cast<std::uint64_t>(length);
  }
  follow = follow_redirects && is_redirect_status(response.status) &&
           response.header("Location").has_value();
  // A redirect's body is thrown away: end the hop here rather than read it
  // (it may be endless); the Location is all that is needed.
  if (follow) return false;
  if (on_head != nullptr && !(*on_head)(response)) {
    stopped = true;
    return false;
  }
  return true;
}

bool Reception::body_bytes(std::string_view chunk) {
  if (follow) return false;
  if (on_chunk == nullptr) {
    const std::uint64_t room = max_body ? *max_body - response.body.size() : chunk.size();
    response.body.append(
        chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
    if (chunk.size() <= room) return true;
    response.body_truncated = true;  // enough kept: end the transfer here
    return false;
  }
  if ((*on_chunk)(chunk)) return true;
  stopped = true;
  return false;
}

// curl callbacks: C frames must not be unwound by an exception, so one is
// kept and rethrown once curl_easy_perform has returned.
template <bool (Reception::*Receive)(std::string_view)>
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto& reception = *static_cast<Reception*>(user);
  const size_t length = size * count;
  try {
    return (reception.*Receive)(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    reception.exception = std::current_exception();
    return 0;
  }
}

// --- One hop ----------------------------------------------------------------

struct Hop {
  std::string method;
  std::string url;
  bool sends_body = true;  // false once a redirect turned the request into a GET
};

// The hop after a redirect: 303 always, and 301/302 after a POST, become a
// GET without body (HEAD stays HEAD); 307 and 308 repeat the request.
Hop next_hop(const Hop& hop, long status, std::string url) {
  Hop next{hop.method, std::move(url), hop.sends_body};
  const bool to_get = status == 303 || ((status == 301 || status == 302) && hop.method == "POST");
  if (to_get) {
    if (next.method != "HEAD") next.method = "GET";
    next.sends_body = false;
  }
  return next;
}

std::optional<std::chrono::milliseconds> remaining_time(std::optional<Clock::time_point> deadline) {
  if (!deadline) return std::nullopt;
  return std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
}

}  // namespace

std::optional<Origin> url_origin(std::string_view url) {
  auto parsed = parse_url(std::string(url));
  if (!parsed) return std::nullopt;
  auto scheme = url_part(parsed->get(), CURLUPART_SCHEME);
  auto host = url_part(parsed->get(), CURLUPART_HOST);
  char* port_text = nullptr;
  if (curl_url_get(parsed->get(), CURLUPART_PORT, &port_text, CURLU_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  CurlString port_owned(port_text);
  long port = 0;
  const std::string_view digits(port_owned.get());
  if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ec != std::errc()) {
    return std::nullopt;
  }
  if (!scheme || !host || host->empty()) return std::nullopt;
  return Origin{ascii_lower(*scheme), ascii_lower(*host), port};
}

std::optional<std::string> url_host(std::string_view url) {
  auto parsed = parse_url(std::string(url));
  if (!parsed) return std::nullopt;
  auto host = url_part(parsed->get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  return ascii_lower(*host);
}

// --- Client -----------------------------------------------------------------

struct Client::Impl {
  ClientOptions options;
  EasyHandle easy;
  char error_buffer[CURL_ERROR_SIZE] = {};

  Result<Response> exchange(const Request& request, const HeadHandler* on_head,
                            const ChunkHandler* on_chunk);

 private:
  Result<void> perform_hop(const Request& request, const Hop& hop, const Headers& headers,
                           const detail::HopTarget& target,
                           const std::vector<std::string>& extra_secrets,
                           std::optional<Clock::time_point> deadline, Reception& reception);
  void set_common_options(OptionSetter& setter, const Hop& hop, Reception& reception,
                          std::chrono::milliseconds remaining);
  Result<MimeHandle> set_method_and_body(OptionSetter& setter, const Request& request,
                                         const Hop& hop);
};

Result<Response> Client::Impl::exchange(const Request& request, const HeadHandler* on_head,
                                        const ChunkHandler* on_chunk) {
  auto headers = merge_headers(options.default_headers, request.headers);
  if (!headers) return fail(headers.error());
  std::optional<Clock::time_point> deadline;
  if (options.total_timeout) deadline = Clock::now() + *options.total_timeout;

  std::vector<std::string> extra_secrets = options.secret_headers;
  extra_secrets.insert(extra_secrets.end(), request.secret_headers.begin(),
                       request.secret_headers.end());
  const bool has_body = request.body || !request.form.empty();

  Hop hop{request.method, with_query(request.url, request.query)};
  const std::optional<Origin> origin = url_origin(hop.url);
  detail::HopTarget target = detail::hop_target(origin, hop.url);
  for (unsigned followed = 0;; ++followed) {
    Reception reception;
    reception.easy = easy.get();
    reception.follow_redirects = options.follow_redirects;
    reception.on_head = on_head;
    reception.on_chunk = on_chunk;
    reception.max_body = request.max_body_bytes ? request.max_body_bytes : options.max_body_bytes;
    if (auto done = perform_hop(request, hop, *headers, target, extra_secrets, deadline, reception);
        !done) {
      return fail(done.error());
    }
    if (!reception.follow) return std::move(reception.response);
    if (followed == options.max_redirects) {
      return fail(fmt::format(kTooManyRedirects, options.max_redirects));
    }
    auto next_url = resolve_location(hop.url, *reception.response.header("Location"));
    if (!next_url) return fail(next_url.error());
    hop = next_hop(hop, reception.response.status, std::move(*next_url));
    target = detail::hop_target(origin, hop.url);
    // The body was meant for the request's own origin only.
    if (has_body && hop.sends_body && target.other_origin) {
      return fail(fmt::format(fmt::runtime(kBodyToOtherOrigin), hop.url));
    }
  }
}

Result<void> Client::Impl::perform_hop(const Request& request, const Hop& hop,
                                       const Headers& headers, const detail::HopTarget& target,
                                       const std::vector<std::string>& extra_secrets,
                                       std::optional<Clock::time_point> deadline,
                                       Reception& reception) {
  const auto remaining = remaining_time(deadline);
  if (remaining && remaining->count() <= 0) {
    return fail(fmt::format(kTimedOut, options.total_timeout->count()));
  }
  curl_easy_reset(easy.get());
  OptionSetter setter(easy.get());
  set_common_options(setter, hop, reception, remaining.value_or(std::chrono::milliseconds(0)));
  auto mime = set_method_and_body(setter, request, hop);
  if (!mime) return fail(mime.error());
  const bool sends_body = hop.sends_body && (request.body || !request.form.empty());
  auto list = hop_header_list(headers, request.filter, target, extra_secrets, sends_body);
  if (!list) return fail(list.error());
  setter.set(CURLOPT_HTTPHEADER, list->get());
  if (setter.first_error() != CURLE_OK) return fail(curl_error_text(setter.first_error()));

  reception.response.final_url = hop.url;
  error_buffer[0] = '\0';
  const CURLcode code = curl_easy_perform(easy.get());
  if (reception.exception) std::rethrow_exception(reception.exception);
  if (reception.stopped) return fail(std::string(kTransferStopped));
  // A redirect's transfer is ended at its head on purpose.
  if (code == CURLE_OK || reception.response.body_truncated || reception.follow) return {};
  std::string text = curl_error_text(code, error_buffer);
  if (!reception.head_done) return fail(std::move(text));
  reception.response.body_error = std::move(text);
  return {};
}

void Client::Impl::set_common_options(OptionSetter& setter, const Hop& hop, Reception& reception,
                                      std::chrono::milliseconds remaining) {
  setter.set(CURLOPT_ERRORBUFFER, error_buffer);
  setter.set(CURLOPT_NOSIGNAL, 1L);
  setter.set(CURLOPT_URL, hop.url.c_str());
  // Redirect targets come from the network: never let one reach file:// etc.
  setter.set(CURLOPT_PROTOCOLS_STR, "http,https");
  setter.set(CURLOPT_FOLLOWLOCATION, 0L);
  setter.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  setter.set(CURLOPT_HEADERFUNCTION, &receive<&Reception::header_line>);
  setter.set(CURLOPT_HEADERDATA, &reception);
  setter.set(CURLOPT_WRITEFUNCTION, &receive<&Reception::body_bytes>);
  setter.set(CURLOPT_WRITEDATA, &reception);
  // A streamed body (a large download to a file) is received in large reads:
  // with curl's small default every 16 KiB costs a receive and a copy into
  // the caller's gathering buffer, which dominates a transfer on loopback or
  // a fast link. Other replies are small and bounded; the handle is reused,
  // so the size is set for every hop.
  setter.set(CURLOPT_BUFFERSIZE,
             reception.on_chunk != nullptr ? kStreamedReadBytes : kPlainReadBytes);
  if (remaining.count() > 0) setter.set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  if (options.connect_timeout) {
    setter.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
  }
  if (options.no_proxy) {
    setter.set(CURLOPT_PROXY, "");
    setter.set(CURLOPT_NOPROXY, "*");
  }
}

// Sets the method and, when the hop carries one, the body. The returned MIME
// handle (empty without a form) must outlive the transfer.
Result<MimeHandle> Client::Impl::set_method_and_body(OptionSetter& setter, const Request& request,
                                                     const Hop& hop) {
  const std::string& method = hop.method;
  MimeHandle mime;
  if (hop.sends_body && !request.form.empty()) {
    auto built = build_mime(easy.get(), request.form);
    if (!built) return fail(built.error());
    mime = std::move(*built);
    setter.set(CURLOPT_MIMEPOST, mime.get());
  } else if (hop.sends_body && request.body) {
    setter.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    setter.set(CURLOPT_POSTFIELDS, request.body->data());
  } else if (method == "POST") {
    setter.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    setter.set(CURLOPT_POSTFIELDS, "");
  } else if (method == "GET") {
    setter.set(CURLOPT_HTTPGET, 1L);
    return mime;
  } else if (method == "HEAD") {
    setter.set(CURLOPT_NOBODY, 1L);
    return mime;
  }
  if (method != "POST") setter.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  return mime;
}

Result<Client> Client::create(ClientOptions options) {
  if (const CURLcode code = global_init(); code != CURLE_OK) return fail(curl_error_text(code));
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail(curl_error_text(CURLE_FAILED_INIT));
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->easy = std::move(easy);
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Result<Response> Client::send(const Request& request) {
  return impl_->exchange(request, nullptr, nullptr);
}

Result<Response> Client::send_streamed(const Request& request, const HeadHandler& on_head,
                                       const ChunkHandler& on_chunk) {
  return impl_->exchange(request, on_head ? &on_head : nullptr, on_chunk ? &on_chunk : nullptr);
}

Result<Response> Client::get(std::string url, QueryPairs query) {
  Request request;
  request.url = std::move(url);
  request.query = std::move(query);
  return send(request);
}

const ClientOptions& Client::options() const { return impl_->options; }

}  // namespace lorvane::http
