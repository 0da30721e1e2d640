#include "testbed/remote/remote.hpp"

#include <array>
#include <charconv>
#include <system_error>
#include <thread>

#include "base/hex.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"

namespace tovik::testbed::remote {
namespace {

using namespace std::chrono_literals;

constexpr auto port_poll_interval = 10ms;
constexpr std::size_t max_port_file_bytes = 16;
// A call waits this long for its answer: stopping a peer joins its threads,
// and a portal ends a hanging answer only when its client goes.
constexpr auto call_patience = 120s;
// The first call waits this long for the host to start and listen.
constexpr auto start_patience = 60s;

// The port file's number once the host has written it whole ("<port>\n").
std::optional<std::uint16_t> port_in(const std::filesystem::path& file) {
  auto text = platform::read_capped(file, max_port_file_bytes);
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  std::uint16_t port = 0;
  const char* end = text->data() + text->size() - 1;
  const auto [at, ec] = std::from_chars(text->data(), end, port);
  if (ec != std::errc() || at != end || port == 0) return std::nullopt;
  return port;
}

struct RemovedFile {
  std::filesystem::path path;
  ~RemovedFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

Result<std::unique_ptr<Host>> Host::start(const std::string& program, Deadline deadline) {
  std::array<std::uint8_t, 8> random{};
  TRY_VOID(platform::random_bytes(random));
  const RemovedFile port_file{std::filesystem::temp_directory_path() /
                              ("tovik-testbed-host-" + hex::encode(random) + ".port")};
  platform::Command command;
  command.program = TRY(local_path(program));
  command.arguments = {"--port-file", TRY(host_path(port_file.path))};
  command.environment = platform::current_environment();
  platform::Child child = TRY(with_context(platform::start_process(command),
                                           fmt::format("cannot start the testbed host {}", program)));
  std::optional<std::uint16_t> port;
  while (!(port = port_in(port_file.path))) {
    // Under Wine a Linux program's process cannot be waited for: only a
    // process that is seen to end cuts the wait short.
    if (const auto ended = child.try_wait(); ended && *ended) {
      return fail("the testbed host {} ended before it listened", program);
    }
    if (Clock::now() > deadline) return fail("the testbed host {} did not listen in time", program);
    std::this_thread::sleep_for(port_poll_interval);
  }
  const auto address = platform::SocketAddress::of_ip("127.0.0.1", *port);
  platform::Socket socket =
      TRY(with_context(platform::connect(*address, deadline), "cannot connect to the testbed host"));
  TRY_VOID(platform::set_timeouts(socket,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(call_patience),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(call_patience)));
  return std::unique_ptr<Host>(new Host(std::move(child), wire::Channel(std::move(socket))));
}

Host::~Host() { close(); }

void Host::close() {
  std::lock_guard lock(mutex_);
  channel_.reset();
}

Result<tovik_json::Value> Host::call(std::string_view name, tovik_json::Object arguments) {
  const std::string what = fmt::format("testbed call {}", name);
  std::lock_guard lock(mutex_);
  if (!channel_) return fail(Error("the testbed host is closed").context(what));
  tovik_json::Object record;
  wire::put_text(record, "call", name);
  wire::put_value(record, "args", tovik_json::Value(std::move(arguments)));
  auto exchanged = [&]() -> Result<tovik_json::Value> {
    TRY_VOID(channel_->send(tovik_json::Value(std::move(record))));
    std::optional<tovik_json::Value> answer = TRY(channel_->receive());
    if (!answer) return fail("the testbed host ended the connection");
    return std::move(*answer);
  }();
  if (!exchanged) {
    // A connection that failed inside a record cannot carry the next one.
    channel_.reset();
    return fail(std::move(exchanged).error().context(what));
  }
  if (const tovik_json::Value* error = exchanged->find("error");
      error != nullptr && error->string() != nullptr) {
    return fail(Error(*error->string()).context(what));
  }
  const tovik_json::Value* result = exchanged->find("result");
  if (result == nullptr) return fail(Error("the testbed host's answer has no result").context(what));
  return *result;
}

Result<tovik_json::Value> call(std::string_view name, tovik_json::Object arguments) {
  static const Result<std::unique_ptr<Host>> host = [] {
    return with_context(Host::start(TOVIK_TESTBED_HOST_PROGRAM, Clock::now() + start_patience),
                        "cannot start the testbed host");
  }();
  if (!host) return fail(host.error());
  return (*host)->call(name, std::move(arguments));
}

}  // namespace tovik::testbed::remote
