#pragma once

// The account card: the lower part of the play panel. A sign-in page (the
// panel's sign-in box, the browser-wait view, the last job's outcome, the
// website's links, the way to the rename page and "Sign out on this PC") and
// a rename page for the characters that the developer gave a placeholder
// name. It starts the account jobs, one at a time, and shows what they
// bring back. With TOVIK_LAUNCHER_FORMS naming a folder it obeys form.json
// there and reports itself in form-state.json.
//
//   // once a frame, inside the panel's account region:
//   signup::card(launcher, tovik_launcher::busy(launcher.account), ui::sign_in_card);
//
// The card's state lives with the ImGui context, under the id of
// "tovik-launcher-signup": it survives from frame to frame and goes when the
// context is destroyed.

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/launcher.hpp"
#include "launcher/signup/jobs.hpp"

namespace tovik_window::signup {

using tovik_launcher::signup::Done;
using tovik_launcher::signup::JobHandle;
using tovik_launcher::signup::Rename;

enum class Page { SignIn, Rename };
// "SignIn" or "Rename".
std::string_view to_text(Page page);

struct Message {
  std::string text;
  bool ok = false;
};

// The card's whole state. Copies share the pending job's receiving end.
struct Forms {
  std::optional<Message> message;
  std::vector<Rename> renames;
  std::vector<std::string> names;  // the new-name field of each entry of renames
  std::string paste;               // the browser-wait view's paste field
  JobHandle job;                   // present while a job runs
  Page page = Page::SignIn;
  bool signing_out = false;  // the pending job is a sign out
  bool submit = false;       // the forms hook asks for "Find them"
};

// The panel's sign-in box, which the sign-in page draws at its top.
using SignInBox = void (*)(tovik_launcher::Launcher& launcher, bool busy);

// One frame of the card. `busy`: the Launcher's account is Browser,
// SigningIn or Starting.
void card(tovik_launcher::Launcher& launcher, bool busy, SignInBox sign_in);

// The id that the card's state is kept under.
ImGuiID forms_id();
// The state the card keeps in the current ImGui context (the default Forms
// when it keeps none yet); put replaces it.
Forms stored_forms();
void put_forms(Forms forms);

// Takes the pending job's result, when one has arrived, into `forms`; a
// channel that closed without one is a failure. A found list or a success
// message brings its new remember token to the Launcher. Never waits.
void collect(tovik_launcher::Launcher& launcher, Forms& forms);
// What a result does to the card.
void apply(tovik_launcher::Launcher& launcher, Forms& forms, Done done);

// The pieces of the pages, drawn at the cursor.
void waiting(tovik_launcher::Launcher& launcher, Forms& forms);
void links(tovik_launcher::Launcher& launcher, Forms& forms, bool blocked);
void rename(tovik_launcher::Launcher& launcher, Forms& forms, bool working);
void footer(Forms& forms, bool working);

// "Sign out on this PC": the token leaves the credentials and the disk, the
// password is forgotten, and the realm is told by a job.
void sign_out(tovik_launcher::Launcher& launcher, Forms& forms);

// The forms hook.
inline constexpr std::string_view form_file = "form.json";
inline constexpr std::string_view form_state_file = "form-state.json";
// A form.json of this size or more is left alone.
inline constexpr std::size_t max_form_bytes = 4096;

// Applies one form.json's bytes; bytes that are not a JSON value change
// nothing.
void apply_form(tovik_launcher::Launcher& launcher, Forms& forms, std::string_view bytes);
// Reads, deletes and applies <folder>/form.json when there is one to apply.
void take_form(tovik_launcher::Launcher& launcher, Forms& forms, const std::filesystem::path& folder);
// {"message":…,"ok":…,"page":…,"renames":…,"working":…}, compact; bytes of the
// message that are not UTF-8 written as U+FFFD.
std::string form_state_json(const Forms& forms);

}  // namespace tovik_window::signup
