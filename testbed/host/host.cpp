/*
 * Answers the calls of one controller in the order they arrive, starting peers for it and keeping
 * them until they are dropped or the connection ends. serve accepts the connection, then passes
 * each received record through answer_record to answer, which picks the call by its name and works
 * on the shared Peers. A start call hands back a number, and later calls must give that number to
 * reach the same peer. A failed call becomes an error reply and leaves the connection usable,
 * while a failed receive or send ends the session. Ownership does the cleaning up: erasing a peer
 * or leaving serve runs its destructor.
 */
#include "testbed/host/host.hpp"

#include <signal.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "testbed/display/display.hpp"
#include "testbed/portal/records.hpp"
#include "testbed/realm/records.hpp"
#include "testbed/website/records.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed::host {
namespace {

using tovik_json::Object;
using tovik_json::Value;

// A virtual display the controller asked for, ended with it.
class RunningDisplay {
 public:
  explicit RunningDisplay(Display display) : display_(std::move(display)) {}
  ~RunningDisplay() { stop_virtual_display(display_); }
  // Copying is ruled out because two owners would stop the same display twice.
  RunningDisplay(const RunningDisplay&) = delete;
  RunningDisplay& operator=(const RunningDisplay&) = delete;
  const std::string& name() const { return display_.name; }

 private:
  Display display_;
};

// A Linux program the controller asked for (the Linux build's window, to
// set beside the Windows one), ended with it: asked to end first, then
// killed when it does not.
class RunningProgram {
 public:
  explicit RunningProgram(platform::Child child) : child_(std::move(child)) {}
  // May block for about 20 seconds: up to 10 after the request to end and up to 10 after the kill.
  // Dropping a program and ending the session both wait for this.
  ~RunningProgram() {
    using namespace std::chrono_literals;
    // A program that has already ended gets no signal, since its process id may by now belong to
    // another process. If the check itself fails, the signals are still sent.
    if (const auto ended = child_.try_wait(); ended && *ended) return;
    ::kill(child_.id(), SIGTERM);
    if (child_.wait_until(Clock::now() + 10s)) return;
    ::kill(child_.id(), SIGKILL);
    (void)child_.wait_until(Clock::now() + 10s);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

 private:
  platform::Child child_;
};

// Every peer the controller started, by the number the host gave it. A
// website's server is reached by the website's number.
struct Peers {
  // Counts over all five maps together, so a number names one peer whatever its kind, and a
  // dropped peer's number is not given out again. The first peer gets 1.
  std::uint64_t last = 0;
  std::map<std::uint64_t, std::unique_ptr<Portal>> portals;
  std::map<std::uint64_t, std::unique_ptr<website::Website>> websites;
  std::map<std::uint64_t, std::unique_ptr<realm::Server>> realms;
  std::map<std::uint64_t, std::unique_ptr<RunningDisplay>> displays;
  // Members are destroyed in reverse order, so programs end before the displays they may be
  // drawing on. Keep this map below the displays.
  std::map<std::uint64_t, std::unique_ptr<RunningProgram>> programs;

  // The pointer is borrowed from the map and holds until that peer is dropped. A missing number
  // gives an error such as "no portal 99".
  template <class T>
  static Result<T*> find(std::map<std::uint64_t, std::unique_ptr<T>>& map, std::uint64_t id,
                         std::string_view what) {
    const auto at = map.find(id);
    if (at == map.end()) return fail("no {} {}", what, id);
    return at->second.get();
  }

  // Looks among the websites first, so the portal calls also work on the server inside a website.
  Result<Portal*> portal(std::uint64_t id) {
    if (const auto site = websites.find(id); site != websites.end()) return &site->second->server();
    return find(portals, id, "portal");
  }
};

// Larger than any screen a test asks for, and small enough for Xvfb.
constexpr std::uint64_t display_side_max = 8192;

// Builds the reply to a start call: the number first, then what the controller needs to reach the
// peer, such as a port or a name.
Value started(std::uint64_t id, Object more = {}) {
  Object o;
  wire::put_number(o, "id", id);
  for (tovik_json::Member& m : more) o.push_back(std::move(m));
  return Value(std::move(o));
}

// Each TRY leaves with the error at once. A start call takes its number only after the peer is
// running, so a failed start uses up no number and leaves nothing in the maps.
Result<Value> answer(Peers& peers, const std::string& call, const wire::Fields& args) {
  if (call == "process_ca") return records::cert(process_ca());
  if (call == "portal.start") {
    auto portal = TRY(Portal::start(TRY(records::portal_options_of(*TRY(args.value("options"))))));
    const std::uint64_t id = ++peers.last;
    Object more;
    // The port is read before the portal moves into the map, because the local pointer is null
    // afterwards.
    wire::put_number(more, "port", portal->port());
    peers.portals.emplace(id, std::move(portal));
    return started(id, std::move(more));
  }
  if (call == "website.start") {
    auto site = TRY(website::Website::start(TRY(records::website_options_of(*TRY(args.value("options"))))));
    const std::uint64_t id = ++peers.last;
    Object more;
    wire::put_number(more, "port", site->server().port());
    peers.websites.emplace(id, std::move(site));
    return started(id, std::move(more));
  }
  if (call == "display.start") {
    // The limit of 8192 goes in with each read, which keeps the casts well inside the range of
    // int.
    const Screen screen{.width = static_cast<int>(TRY(args.number("width", display_side_max))),
                        .height = static_cast<int>(TRY(args.number("height", display_side_max)))};
    std::optional<Display> display = start_virtual_display(screen, "/dev/null");
    if (!display) return fail("Xvfb did not start");
    const std::uint64_t id = ++peers.last;
    Object more;
    // Copied out now, since the display is moved into its owner just below.
    wire::put_text(more, "name", display->name);
    peers.displays.emplace(id, std::make_unique<RunningDisplay>(std::move(*display)));
    return started(id, std::move(more));
  }
  if (call == "program.start") {
    // This host's environment less the variables named in "remove", with
    // the controller's variables over it; standard error into the file
    // named, when one is.
    platform::Command command;
    command.program = TRY(args.text("program"));
    command.arguments = TRY(wire::bytes_list(*TRY(args.array("arguments")), "arguments"));
    // The order matters: start from the host's variables, take away the ones to remove, then set
    // the given ones. A variable named in both lists therefore ends up with the given value.
    command.environment = platform::current_environment();
    if (args.has("remove")) {
      for (const std::string& name : TRY(wire::bytes_list(*TRY(args.array("remove")), "remove")))
        platform::remove_variable(command.environment, name);
    }
    for (const std::string& entry : TRY(wire::bytes_list(*TRY(args.array("environment")), "environment"))) {
      // Splits at the first equals sign, so "A=b=c" sets A to "b=c" and "A=" sets it to nothing.
      // An entry without a name is refused before any process exists.
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos || equals == 0) return fail("not a variable: {}", entry);
      platform::set_variable(command.environment, entry.substr(0, equals), entry.substr(equals + 1));
    }
    if (args.has("error_file")) command.error_file = TRY(args.text("error_file"));
    platform::Child child = TRY(platform::start_process(command));
    const std::uint64_t id = ++peers.last;
    Object more;
    // The process id lets the controller watch the program, but later calls use the peer's number.
    // It is read before the child is moved away.
    wire::put_number(more, "pid", static_cast<std::uint64_t>(child.id()));
    peers.programs.emplace(id, std::make_unique<RunningProgram>(std::move(child)));
    return started(id, std::move(more));
  }
  if (call == "realm.start") {
    auto server = TRY(realm::Server::start(TRY(records::realm_options_of(*TRY(args.value("options"))))));
    const std::uint64_t id = ++peers.last;
    Object more;
    wire::put_text(more, "address", server->address().to_string());
    peers.realms.emplace(id, std::move(server));
    return started(id, std::move(more));
  }
  if (call == "drop") {
    // Whatever the number names; none is no error, so that a stand-in and
    // the website that holds it may both let go.
    const std::uint64_t id = TRY(args.number("id"));
    // Numbers are shared by all kinds, so at most one of these finds something. Its destructor
    // runs here, which means the reply goes out only after the peer has been stopped.
    peers.websites.erase(id);
    peers.portals.erase(id);
    peers.realms.erase(id);
    peers.programs.erase(id);
    peers.displays.erase(id);
    return Value(nullptr);
  }

  // Every call from here on names a peer. The number is read before the name is matched, so an
  // unknown call needs one too before it is told that no such call exists.
  const std::uint64_t id = TRY(args.number("id"));
  // Both calls take the same arguments and differ only in the method they end in.
  if (call == "portal.script" || call == "portal.queue") {
    Portal* portal = TRY(peers.portal(id));
    std::string target = TRY(args.bytes("target"));
    Answer a = TRY(records::answer_of(*TRY(args.value("answer"))));
    if (call == "portal.script") {
      portal->script(std::move(target), std::move(a));
    } else {
      portal->queue(std::move(target), std::move(a));
    }
    return Value(nullptr);
  }
  if (call == "portal.requests") {
    tovik_json::Array requests;
    for (const Request& r : TRY(peers.portal(id))->requests()) requests.push_back(records::request(r));
    return Value(std::move(requests));
  }
  if (call == "portal.connections")
    return Value(static_cast<std::uint64_t>(TRY(peers.portal(id))->connections()));
  if (call == "portal.stop") {
    // The portal stays in the map after stopping, so its number still finds it until it is
    // dropped.
    TRY(peers.portal(id))->stop();
    return Value(nullptr);
  }
  if (call == "website.script_token") {
    TRY(Peers::find(peers.websites, id, "website"))
        ->script_token(TRY(records::answer_of(*TRY(args.value("answer")))));
    return Value(nullptr);
  }
  if (call == "website.logins")
    return records::logins(TRY(Peers::find(peers.websites, id, "website"))->logins());
  if (call == "website.exchanges") {
    return records::exchanges(TRY(Peers::find(peers.websites, id, "website"))->exchanges());
  }
  if (call == "website.grants")
    return records::grants(TRY(Peers::find(peers.websites, id, "website"))->grants());
  if (call == "realm.seen") return records::seen(TRY(Peers::find(peers.realms, id, "realm server"))->seen());
  return fail("no call named {}", call);
}

// Gives a reply for any record that was received: an object with either "result" or "error". The
// lambda is there so that TRY has a function to return from, and a bad record is handled like a
// failed call.
Value answer_record(const Value& record, Peers& peers) {
  auto result = [&]() -> Result<Value> {
    const wire::Fields f = TRY(wire::Fields::of(record, "call"));
    const std::string call = TRY(f.text("call"));
    const wire::Fields args = TRY(wire::Fields::of(*TRY(f.value("args")), call));
    return with_context(answer(peers, call, args), call);
  }();
  Object o;
  if (result) {
    wire::put_value(o, "result", std::move(*result));
  } else {
    // An error can quote bytes the controller sent, and those need not be valid UTF-8, while the
    // reply is text.
    wire::put_text(o, "error", utf8::lossy(result.error().to_string()));
  }
  return Value(std::move(o));
}

// A readable listener may still have no connection to hand over, in which case accept gives
// nothing and the wait starts again with the time left. Less than a whole millisecond left counts
// as too late.
Result<platform::Socket> accept_one(const platform::Socket& listener, Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail("no controller connected in time");
    std::array<platform::Readable, 1> waiting{platform::Readable{.socket = &listener}};
    TRY(platform::wait_readable(waiting, left));
    if (std::optional<platform::Socket> control = TRY(platform::accept(listener))) return std::move(*control);
  }
}

}  // namespace

// The peers are declared after the channel and so destroyed before it. The controller sees its
// connection close only when its peers have been stopped.
Status serve(const platform::Socket& listener, Deadline accept_deadline) {
  platform::Socket control = TRY(accept_one(listener, accept_deadline));
  // The session has no deadline once connected, so a controller may stay quiet between calls for
  // as long as it likes.
  TRY_VOID(platform::set_blocking(control, true));
  wire::Channel channel(std::move(control));
  Peers peers;
  for (;;) {
    std::optional<Value> record = TRY(channel.receive());
    // An empty result is the controller closing its side, which is the normal end and counts as
    // success.
    if (!record) return {};
    TRY_VOID(channel.send(answer_record(*record, peers)));
  }
}

}  // namespace tovik::testbed::host
