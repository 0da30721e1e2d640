// The HTTPS transport: one libcurl easy handle per call, driven through a
// multi handle by our own loop, which keeps the deadline of each stage and
// hands the body out as the caller reads it. Curl is paused whenever the
// caller has not yet taken the last piece, so at most one piece waits in
// memory and no thread is needed.

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

#include "update/http/curl.hpp"
#include "update/http/internal.hpp"

namespace tovik_update::http {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest single wait of the transfer loop: a stage can change inside
// curl without any socket activity to wake us.
constexpr milliseconds poll_slice{100};

struct Curl final : Reader::Source {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  Deadlines deadlines;
  milliseconds body_limit{0};
  curl_off_t body_size = 0;

  Clock::time_point started = Clock::now();
  std::optional<Clock::time_point> connected;   // the request is about to go out
  std::optional<Clock::time_point> sent;        // the whole request went out
  std::optional<Clock::time_point> head_ended;  // the final answer head arrived
  std::uint16_t status = 0;
  bool finished = false;
  CURLcode result = CURLE_OK;

  // The piece of body that curl handed over and the caller has not read.
  std::string piece;
  std::size_t taken = 0;
  bool paused = false;

  ~Curl() override {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }

  static int on_prereq(void* self, char*, char*, int, int) {
    auto* c = static_cast<Curl*>(self);
    c->connected = Clock::now();
    if (c->body_size == 0) c->sent = c->connected;
    return CURL_PREREQFUNC_OK;
  }

  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t ul_total, curl_off_t ul_now) {
    auto* c = static_cast<Curl*>(self);
    if (c->connected && !c->sent && ul_total == c->body_size && ul_now >= ul_total) c->sent = Clock::now();
    return 0;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* c = static_cast<Curl*>(self);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(c->easy, CURLINFO_RESPONSE_CODE, &code);
      // An interim 1xx head is followed by the real one.
      if (code >= 200 || code < 100) {
        c->status = static_cast<std::uint16_t>(code);
        c->head_ended = Clock::now();
      }
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* c = static_cast<Curl*>(self);
    if (c->taken < c->piece.size()) {
      c->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    c->piece.assign(data, size * count);
    c->taken = 0;
    return size * count;
  }

  // The moment the current stage runs out, and its name for the message.
  std::pair<Clock::time_point, std::string> deadline() const {
    if (!connected)
      return {started + deadlines.connect, "connecting took over " + duration_text(deadlines.connect)};
    if (!head_ended) {
      if (!sent) {
        const milliseconds d = deadlines.send_head + deadlines.send_body;
        return {*connected + d, "sending the request took over " + duration_text(d)};
      }
      return {*sent + deadlines.answer_head, head_too_late(deadlines.answer_head)};
    }
    return {*head_ended + body_limit, body_too_late(body_limit)};
  }

  std::string transport_error() const {
    if (error_text[0] != '\0') return fmt::format("{}: {}", curl_easy_strerror(result), error_text);
    return curl_easy_strerror(result);
  }

  // Drives the transfer until `done()` holds, the transfer ends, or the
  // current stage's deadline passes (then the stage's message).
  template <class Done>
  std::optional<std::string> run(Done done) {
    for (;;) {
      int running = 0;
      if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
        finished = true;
        result = CURLE_RECV_ERROR;
        std::snprintf(error_text, sizeof error_text, "%s", curl_multi_strerror(mc));
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished = true;
          result = message->data.result;
        }
      }
      if (done() || finished) return std::nullopt;
      const auto [end, what] = deadline();
      const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
      if (left.count() <= 0) return what;
      const int wait = static_cast<int>(std::min(left, poll_slice).count());
      curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }
  }

  tovik::Result<std::size_t> read(std::span<std::uint8_t> into) override {
    for (;;) {
      if (taken < piece.size()) {
        const std::size_t n = std::min(into.size(), piece.size() - taken);
        std::memcpy(into.data(), piece.data() + taken, n);
        taken += n;
        return n;
      }
      if (finished) {
        if (result == CURLE_OK) return 0;
        return tovik::fail(tovik::Error::io(EIO, transport_error()));
      }
      // Before every new piece, not only when one must be waited for: a
      // caller slower than the portal finds the next piece ready each time.
      if (const auto [end, what] = deadline(); Clock::now() >= end) {
        return tovik::fail(tovik::Error::io(ETIMEDOUT, what));
      }
      if (paused) {
        paused = false;
        // May hand the held piece over at once, through on_body.
        curl_easy_pause(easy, CURLPAUSE_CONT);
        continue;
      }
      if (auto late = run([this] { return taken < piece.size() || paused; })) {
        return tovik::fail(tovik::Error::io(ETIMEDOUT, *late));
      }
    }
  }
};

}  // namespace

tovik::Result<HttpsAnswer> https_exchange(const Options& options, const std::string& url, bool post,
                                          std::string_view content_type, std::string_view body,
                                          milliseconds body_limit) {
  if (tovik::Status loaded = init_curl(); !loaded)
    return tovik::fail(std::move(loaded).error().context(fmt::format("cannot reach {}", url)));
  auto c = std::make_unique<Curl>();
  c->deadlines = options.deadlines;
  c->body_limit = body_limit;
  c->body_size = static_cast<curl_off_t>(body.size());
  c->multi = curl_multi_init();
  c->easy = curl_easy_init();
  if (c->multi == nullptr || c->easy == nullptr) {
    return tovik::fail(
        tovik::Error("cannot make an HTTPS client").context(fmt::format("cannot reach {}", url)));
  }
  CURL* e = c->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, c->error_text);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 0L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Curl::on_prereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, c.get());
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Curl::on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, c.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Curl::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, c.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Curl::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, c.get());
  if (options.trusted_ca_file) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options.trusted_ca_file->c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  if (post) {
    c->headers = curl_slist_append(nullptr, fmt::format("content-type: {}", content_type).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, c->headers);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : body.data());
  }
  curl_multi_add_handle(c->multi, e);

  const std::optional<std::string> late = c->run([&c] { return c->head_ended.has_value(); });
  if (late) {
    return tovik::fail(tovik::Error::of_kind(tovik::Kind::deadline_elapsed, *late)
                           .context(fmt::format("cannot reach {}", url)));
  }
  if (!c->head_ended) {
    const CURLcode code = c->finished ? c->result : CURLE_RECV_ERROR;
    c->result = code == CURLE_OK ? CURLE_GOT_NOTHING : code;
    return tovik::fail(tovik::Error(c->transport_error()).context(fmt::format("cannot reach {}", url)));
  }
  const std::uint16_t status = c->status;
  return HttpsAnswer{status, Reader(std::move(c))};
}

}  // namespace tovik_update::http
