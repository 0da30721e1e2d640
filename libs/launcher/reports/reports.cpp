#include "launcher/reports/reports.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "json/write.hpp"
#include "launcher-choice/folder.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/narrow_path.hpp"
#include "platform/spawn.hpp"
#include "platform/system_error.hpp"
#include "update/crash/files.hpp"
#include "update/crash/id.hpp"
#include "update/crash/reports.hpp"
#include "update/crash/session_history.hpp"

namespace tovik_launcher::reports {
namespace {

// Only the marker's existence is read; the words are for a player who finds it.
constexpr std::string_view crash_reports_off_text = "crash files stay on this PC\n";

// Reports carry the account name and what the game logged: they go only
// over a connection that proves the portal is the portal, or nowhere.
constexpr std::string_view sending_scheme = "https://";
constexpr std::string_view crash_target = "/crash";
constexpr std::string_view sessions_target = "/sessions";
constexpr std::string_view json_content_type = "application/json";

namespace http = tovik_update::http;
namespace crash = tovik_update::crash;
using tovik_json::Value;

// A 4xx answer says the portal will never take this report, except these
// two, which say "not now".
constexpr std::uint16_t request_timeout_status = 408;
constexpr std::uint16_t too_many_requests_status = 429;

bool refused_for_good(const tovik::Error& error) {
  const http::Refused* refused = tovik::find_payload<http::Refused>(error);
  if (refused == nullptr) return false;
  return refused->status >= 400 && refused->status < 500 && refused->status != request_timeout_status &&
         refused->status != too_many_requests_status;
}

// A missing file is as good as a deleted one: another launcher window may
// have sent it first.
tovik::Status remove_report(const std::filesystem::path& file) {
  auto removed = tovik::platform::remove_name(file);
  if (!removed)
    return tovik::fail(std::move(removed).error().context(
        fmt::format("cannot delete {}", tovik::platform::shown_path(file))));
  return {};
}

// The portal address is read only when there is something to post, so that
// an empty crash folder never yields a line.
class Poster {
 public:
  Poster(std::string_view portal, const http::Options& options) : portal_(portal), options_(options) {}

  tovik::Result<std::string> post(std::string_view target, std::string_view body) {
    if (!client_) client_ = http::Client{TRY(http::Portal::parse(portal_)), options_};
    return http::post(*client_, target, json_content_type, body);
  }

 private:
  std::string_view portal_;
  const http::Options& options_;
  std::optional<http::Client> client_;
};

}  // namespace

bool switched_off(const std::filesystem::path& game) {
  std::error_code error;
  return std::filesystem::symlink_status(game / tovik_launcher_choice::folder::crash_reports_off_file, error)
                 .type() != std::filesystem::file_type::not_found &&
         !error;
}

tovik::Status set_off(const std::filesystem::path& game, bool off) {
  const std::filesystem::path marker = game / tovik_launcher_choice::folder::crash_reports_off_file;
  std::error_code error;
  if (off) {
    std::filesystem::create_directories(game, error);
    if (error) return tovik::fail(tovik::platform::system_error(error));
    return tovik::platform::write_plain(marker, crash_reports_off_text);
  }
  return tovik::platform::remove_name(marker);
}

void serialize(std::string& out, const CrashPost& post) { tovik_json::serialize(out, post); }

void serialize(std::string& out, const SessionsPost& post) { tovik_json::serialize(out, post); }

std::vector<std::span<const Value>> batches(std::string_view install, std::span<const Value> records,
                                            std::size_t cap_bytes) {
  // A post grows by each record's text and the comma before all but the first.
  const std::size_t empty_bytes = tovik_json::to_json(SessionsPost{install, {}}).size();

  std::vector<std::span<const Value>> runs;
  std::size_t first = 0;
  std::size_t bytes = empty_bytes;
  std::string record_text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    record_text.clear();
    tovik_json::write(record_text, records[i]);
    const std::size_t separator_bytes = i == first ? 0 : 1;
    if (i > first && bytes + separator_bytes + record_text.size() > cap_bytes) {
      runs.push_back(records.subspan(first, i - first));
      first = i;
      bytes = empty_bytes + record_text.size();
    } else {
      bytes += separator_bytes + record_text.size();
    }
  }
  if (first < records.size()) runs.push_back(records.subspan(first));
  return runs;
}

tovik::Result<Sent> send(std::string_view portal, const std::filesystem::path& game, std::string_view account,
                         const http::Options& options) {
  if (!portal.starts_with(sending_scheme)) return Sent{};
  if (switched_off(game)) return Sent{};
  const std::string install = TRY(crash::install_id(game));
  const std::filesystem::path crashes = game / tovik_launcher_choice::folder::crashes_folder;
  Poster poster(portal, options);
  Sent sent;

  for (const std::filesystem::path& file : crash::files(crashes)) {
    auto report = crash::read(file);
    if (!report) {
      // Whatever the game left there that is no report is never posted;
      // a folder of that name that cannot be removed stays, ignored.
      (void)tovik::platform::remove_name(file);
      continue;
    }
    std::string body;
    serialize(body, CrashPost{account, install, std::move(*report)});
    bool taken = false;
    if (body.size() <= http::max_post_bytes) {
      auto posted = poster.post(crash_target, body);
      if (!posted && !refused_for_good(posted.error())) return tovik::fail(std::move(posted).error());
      taken = posted.has_value();
    }
    TRY_VOID(remove_report(file));
    if (taken) ++sent.crash_files;
  }

  const std::vector<Value> records = crash::sessions(crashes);
  if (records.empty()) return sent;
  for (std::span<const Value> run : batches(install, records, http::max_post_bytes)) {
    std::string body;
    serialize(body, SessionsPost{install, run});
    TRY(poster.post(sessions_target, body));
  }
  TRY_VOID(crash::clear_sessions(crashes));
  sent.sessions = records.size();
  return sent;
}

void send_and_tell(std::string_view portal, const std::filesystem::path& game, std::string_view account,
                   const Context& context) {
  auto sent = send(portal, game, account, context.portal);
  if (!sent) {
    context.diagnostics("crash files not sent: " + sent.error().to_string());
  } else if (sent->crash_files > 0 || sent->sessions > 0) {
    context.diagnostics(
        fmt::format("sent {} crash files and {} sessions", sent->crash_files, sent->sessions));
  }
}

void send_at_start(std::string portal, std::filesystem::path game, std::string account, Context context) {
  // When no thread can be made nothing is sent, and the files wait for the
  // next start.
  tovik::platform::spawn([portal = std::move(portal), game = std::move(game), account = std::move(account),
                          context = std::move(context)] { send_and_tell(portal, game, account, context); });
}

}  // namespace tovik_launcher::reports
