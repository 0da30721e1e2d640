#pragma once

// The account card's background jobs: sign out at the realm, find the
// characters that need a new name, choose one. Each opens one account session
// with the remembered token on a thread of its own, sends one request and
// reports one Done; the card polls the receiving end once a frame and never
// waits for it.
//
//   forms.job = signup::find_renames(signup::realm_of(launcher.folder), launcher.sign_in.token);
//   // once a frame, on the interface thread:
//   std::lock_guard lock(forms.job->mutex);
//   if (auto done = forms.job->receiver.try_receive(); ...) signup::keep(launcher, found->remember);

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/error.hpp"
#include "launcher/folder/folder.hpp"
#include "transport/address.hpp"
#include "transport/reactor.hpp"

namespace tovik_launcher {
struct Launcher;
}

namespace tovik_protocol::account {
struct AccountResponse;
}

namespace tovik_launcher::signup {

// (character id, placeholder name), in the server's order.
using Rename = std::pair<std::string, std::string>;

namespace done {
struct Found {
  std::vector<Rename> renames;
  std::optional<std::string> remember;
};
struct Message {
  std::string text;
  std::optional<std::string> remember;
};
enum class Outcome { Everywhere, AlreadyEnded, NotTold };
struct SignedOut {
  Outcome outcome;
};
struct Failed {
  std::string text;
};
}  // namespace done
using Done = std::variant<done::Found, done::Message, done::SignedOut, done::Failed>;

// The receiving end of one job, shared by copies of the card's state.
struct Job {
  std::mutex mutex;
  tovik::Receiver<Done> receiver;
};
using JobHandle = std::shared_ptr<Job>;

// Where a job goes: the realm address text (the folder's gateway when it
// names one, else its server) and a copy of the realm trust.
struct Realm {
  std::string address;
  std::string trust;
};
Realm realm_of(const folder::Folder& folder);

// The job starters. Each copies what it needs into its own thread and
// returns at once; a thread that cannot be made gives a job whose channel is
// already closed.
JobHandle sign_out(Realm realm, std::string token);
JobHandle find_renames(Realm realm, std::string token);
JobHandle choose_name(Realm realm, std::string token, std::string character_id, std::string name);

// What a job does at the realm's resolved address, all of it before
// `deadline`: opens its session with the remembered token and asks its one
// question. An error chain is turned into the player's words by `run`.
using Work = std::move_only_function<tovik::Result<Done>(const tovik_transport::SocketAddress& address,
                                                         tovik::Deadline deadline)>;
Work signing_out(std::string trust, std::string token);
Work searching_renames(std::string trust, std::string token);
Work choosing_name(std::string trust, std::string token, std::string character_id, std::string name);

// A job's thread body: resolves `address` and does `work` there, blocking
// until it ends; always one Done.
Done run(std::string_view address, Work work, tovik::Deadline deadline);

// Starts `work` on a thread of its own, bounded by `deadline`; the starters
// above give it the time of a session's opening and one request.
JobHandle start(std::string address, Work work, tovik::Deadline deadline);

// The answer readers.
Done renames_found(const tovik_protocol::account::AccountResponse& answer,
                   std::optional<std::string> remember);
Done named(const tovik_protocol::account::AccountResponse& answer, const std::string& name,
           std::optional<std::string> remember);

// Keeping a new remember token that a job brought back, on the interface
// thread: it replaces the Launcher's token, is saved through
// account::remember, and a notice that the saving returns replaces the
// Launcher's notice. Nothing when `remember` is empty.
void keep(Launcher& launcher, const std::optional<std::string>& remember);

}  // namespace tovik_launcher::signup
