/*
 * Draws the launcher's account card as one of two pages, sign-in or renaming a character, and
 * polls the jobs started from them. card() drives each frame: it copies out the stored Forms,
 * collects a finished job, exchanges form and state files when the forms variable is set, draws
 * the page and stores the Forms again. Forms has one job slot, and while it is filled the controls
 * that would fill it again are disabled. A job's result becomes a message or a list of renames,
 * drawn in the frame that collects it. A page change made by a link shows from the next frame.
 */
#include "window/signup.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <variant>

#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "lang/format.hpp"
#include "launcher/words.hpp"
#include "platform/atomic_file.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/process.hpp"
#include "window/fonts.hpp"
#include "window/keyboard.hpp"
#include "window/opener.hpp"
#include "window/paint.hpp"
#include "window/palette.hpp"

namespace tovik_window::signup {

namespace {

namespace fs = std::filesystem;
namespace jobs = tovik_launcher::signup;
namespace done = tovik_launcher::signup::done;
using tovik_launcher::Launcher;
using tovik_launcher::text;
using ui::Colour;

constexpr std::string_view forms_name = "tovik-launcher-signup";

constexpr Colour note_grey = ui::palette::quiet;
constexpr Colour link_gold = ui::palette::gold;
constexpr Colour ok_green = ui::palette::green;
constexpr Colour trouble_red = ui::palette::trouble;
// The toolkit's darkest background, which text fields take.
constexpr Colour field_fill = ui::palette::well;

constexpr float small_points = 12.0f;
constexpr float site_link_points = 12.5f;
constexpr float wait_gap_points = 6.0f;
constexpr float links_gap_points = 6.0f;
constexpr float heading_gap_points = 4.0f;
constexpr float footer_gap_points = 4.0f;
constexpr float name_field_points = 150.0f;

constexpr std::string_view paste_hint = "http://127.0.0.1:\u2026/done?code=\u2026";

// `key` names the caption's text; `path` is appended to the site's address as it stands, so it
// brings its own leading slash.
struct SiteLink {
  std::string_view key;
  std::string_view path;
};
constexpr SiteLink site_links[] = {
    {"launcher.signup.create_an_account", "/signup"},
    {"launcher.signup.forgot_password", "/forgot"},
    {"launcher.web.your_account", "/account"},
};

// The card's state outlives frames but not the ImGui context: it hangs on
// a context hook, which the context calls once as it is destroyed.
struct Keeper {
  // Keyed by forms_id().
  std::unordered_map<ImGuiID, Forms> forms;
  // What form-state.json was last written with, and where: the frame loop
  // rewrites it only when that changes.
  fs::path state_path;
  // Updated only after a successful write, so a failed write is tried again on the next frame.
  std::string state;
};

// Frees the Keeper with its context. keeper() also compares this function's address to recognise
// its own hook among others.
void drop_keeper(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<Keeper*>(hook->UserData);
  hook->UserData = nullptr;
}

// Finds the current context's Keeper, or makes one on first use; a context must be current. The
// Keeper lives on the heap, so the reference stays good when the context's hook list grows.
Keeper& keeper() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiContextHook& hook : g.Hooks) {
    if (hook.Type == ImGuiContextHookType_Shutdown && hook.Callback == drop_keeper &&
        hook.UserData != nullptr) {
      return *static_cast<Keeper*>(hook.UserData);
    }
  }
  auto made = std::make_unique<Keeper>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = drop_keeper;
  hook.UserData = made.get();
  // AddContextHook copies the hook, so the local one may go out of scope.
  ImGui::AddContextHook(&g, &hook);
  // From here the hook owns the Keeper; until now `made` would have freed it had adding the hook
  // thrown.
  return *made.release();
}

void small_note(std::string_view words) {
  ImGui::PushFont(ui::font(ui::Family::proportional, small_points));
  ui::wrapped(words, note_grey);
  ImGui::PopFont();
}

void message_label(const Message& message) { ui::wrapped(message.text, message.ok ? ok_green : trouble_red); }

// Lays out items left to right, starting a new line when the next one
// would not fit the region's width.
class WrappingRow {
 public:
  // Call it just before drawing the item that shows `words`, with that item's font already pushed,
  // since the width is measured in the current font. ImGui starts a new line by itself, and
  // SameLine undoes that when the item fits. With the last item ending at 200, spacing 8 and a
  // right edge of 300, a width of 90 ends at 298 and stays on the line, while 100 would end at 308
  // and wraps.
  void next(std::string_view words) {
    const float width = ImGui::CalcTextSize(words.data(), words.data() + words.size()).x;
    if (!first_) {
      const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      const float spacing = ImGui::GetStyle().ItemSpacing.x;
      if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
    }
    first_ = false;
  }

 private:
  // Before the row's first item, the last item rectangle belongs to something drawn above the row,
  // so it must not be measured against.
  bool first_ = true;
};

// The caption doubles as the ImGui ID: text after ## is hidden but still hashed. Two buttons with
// the same words in one ID scope would clash, so repeated rows need a PushID around them.
bool button(std::string_view words, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const std::string caption = std::string(words) + "##" + std::string(words);
  const bool pressed = ImGui::Button(caption.c_str());
  ui::tab_stop(ui::Ring::toolkit);
  ui::lit_border();
  ImGui::EndDisabled();
  return pressed && enabled;
}

// Edits `value` in place and returns whether it changed this frame. A negative width is measured
// back from the right edge, as ImGui does.
bool text_field(const char* id, std::string& value, float width, bool enabled, std::string_view hint = {}) {
  ImGui::BeginDisabled(!enabled);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ui::straight(field_fill));
  ImGui::SetNextItemWidth(width);
  // ImGui wants a NUL-terminated hint, which a string_view does not promise.
  const std::string hint_text(hint);
  const bool changed = ImGui::InputTextWithHint(id, hint_text.c_str(), &value);
  ui::tab_stop(ui::Ring::toolkit);
  ui::lit_border();
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  return changed;
}

std::string trimmed(std::string_view words) {
  return std::string(tovik::utf8::trim(tovik::utf8::lossy(words)));
}

// `busy` comes from the card's caller and `working` from the card's own job; either one blocks the
// links. The account is looked at after the box has run, so a change the box makes to it counts in
// this frame.
void sign_in_page(Launcher& launcher, Forms& forms, bool busy, bool working, SignInBox sign_in) {
  sign_in(launcher, busy);
  if (std::holds_alternative<tovik_launcher::account_state::Browser>(launcher.account))
    waiting(launcher, forms);
  const bool blocked = busy || working;
  if (forms.message) message_label(*forms.message);
  ui::space(links_gap_points);
  links(launcher, forms, blocked);
}

void rename_page(Launcher& launcher, Forms& forms, bool working) {
  // ImGui reads a child height of zero or less as relative to the space left, so a full card must
  // still ask for a positive height.
  const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
  ImGui::BeginChild("signup-form", ImVec2(0.0f, height), false, ImGuiWindowFlags_NavFlattened);
  rename(launcher, forms, working);
  // Needed whatever BeginChild returned, unlike most ImGui Begin/End pairs.
  ImGui::EndChild();
}

// Fills the job slot without looking at what it holds, so callers check first that no job is
// running.
void start_find(Launcher& launcher, Forms& forms) {
  forms.job = jobs::find_renames(jobs::realm_of(launcher.folder), launcher.sign_in.token);
}

}  // namespace

// The spelling used in the state file. apply_form() expects a lower-case "rename" in a form, so
// the two are not interchangeable.
std::string_view to_text(Page page) { return page == Page::Rename ? "Rename" : "SignIn"; }

// Hashed without the window's ID stack, so the key is the same wherever the card is drawn.
ImGuiID forms_id() { return ImHashStr(forms_name.data(), forms_name.size()); }

// Returns a copy, or fresh Forms before the first put_forms(). Changes to the copy are lost unless
// it is put back.
Forms stored_forms() {
  Keeper& k = keeper();
  const auto found = k.forms.find(forms_id());
  return found == k.forms.end() ? Forms{} : found->second;
}

void put_forms(Forms forms) { keeper().forms[forms_id()] = std::move(forms); }

// Turns a job's result into the message and rename list the pages draw; it leaves the page as it
// is.
void apply(Launcher& launcher, Forms& forms, Done result) {
  // Taken and cleared with every result, so a later job's failure is not reported as a completed
  // sign-out.
  const bool signing_out = std::exchange(forms.signing_out, false);
  if (auto* failed = std::get_if<done::Failed>(&result)) {
    // A sign out has already happened on this PC: whatever the realm said,
    // the player is signed out here.
    forms.message = signing_out ? Message{text("launcher.signup.signed_out_on_this_pc_3"), true}
                                : Message{std::move(failed->text), false};
  } else if (auto* found = std::get_if<done::Found>(&result)) {
    jobs::keep(launcher, found->remember);
    // One empty field per rename, at the same index. The count must be read before the next line
    // moves the list away.
    forms.names.assign(found->renames.size(), std::string());
    forms.renames = std::move(found->renames);
    forms.message = Message{text(forms.renames.empty() ? "launcher.signup.no_character_of_this_account"
                                                       : "launcher.signup.choose_a_new_name_2"),
                            true};
  } else if (auto* message = std::get_if<done::Message>(&result)) {
    jobs::keep(launcher, message->remember);
    // With the list empty, rename() offers the find button again.
    forms.renames.clear();
    forms.message = Message{std::move(message->text), true};
  } else if (const auto* out = std::get_if<done::SignedOut>(&result)) {
    // Stays for an outcome that is neither of the two below, and matches what a failed sign-out
    // shows.
    std::string_view key = "launcher.signup.signed_out_on_this_pc_3";
    if (out->outcome == done::Outcome::Everywhere) key = "launcher.signup.signed_out_on_this_pc";
    if (out->outcome == done::Outcome::AlreadyEnded) key = "launcher.signup.signed_out_on_this_pc_2";
    forms.message = Message{text(key), true};
  }
}

// Polls the job without waiting for it. Empty means it is still running, so the slot stays filled;
// a result is applied; anything else means the sender is gone, and that is applied as a failure.
void collect(Launcher& launcher, Forms& forms) {
  if (!forms.job) return;
  std::optional<Done> result;
  {
    // Held only inside this block: the mutex belongs to the job, which the reset below may free,
    // and a locked mutex must not be destroyed.
    const std::lock_guard lock(forms.job->mutex);
    tovik::Received<Done> got = forms.job->receiver.try_receive();
    if (std::holds_alternative<tovik::Empty>(got)) return;
    if (Done* arrived = std::get_if<Done>(&got)) result = std::move(*arrived);
  }
  forms.job.reset();
  // A job that ended without a word: its thread died or never started.
  apply(launcher, forms,
        result ? std::move(*result)
               : Done{done::Failed{text("launcher.signup.something_went_wrong_try_again")}});
}

void waiting(Launcher& launcher, Forms& forms) {
  ui::space(wait_gap_points);
  small_note(text("launcher.web.finish_in_the_browser_long"));
  // These two stay usable while a job runs: they act only on the browser
  // sign-in.
  const std::string again = text("launcher.web.open_the_browser_again");
  const std::string cancel = text("launcher.web.cancel");
  WrappingRow row;
  row.next(again);
  // Only records the address to open. `launcher.web` is tested because the link is drawn even when
  // it is unset.
  if (ui::link(again, link_gold) && launcher.web) launcher.open_url = launcher.web->login_address;
  row.next(cancel);
  // Only raises a flag. This panel stays until launcher.account no longer holds a browser sign-in.
  if (ui::link(cancel, link_gold) && launcher.web) launcher.web->cancel->store(true);
  small_note(text("launcher.web.if_the_browser_shows"));
  text_field("##paste", forms.paste, -FLT_MIN, true, paste_hint);
  // Blanks alone leave the button disabled, though the text is handed over untrimmed.
  if (button(text("launcher.web.use_this_address"), !trimmed(forms.paste).empty())) {
    // Emptying the field disables the button from the next frame, so one address is not handed
    // over twice.
    launcher.paste(std::exchange(forms.paste, std::string()));
  }
}

// `blocked` disables every link here. The sign-out link is drawn only while a sign-in token is
// held.
void links(Launcher& launcher, Forms& forms, bool blocked) {
  ImGui::PushFont(ui::font(ui::Family::proportional, site_link_points));
  WrappingRow row;
  for (const SiteLink& site_link : site_links) {
    const std::string words = text(site_link.key);
    row.next(words);
    if (ui::link(words, link_gold, !blocked))
      launcher.open_url = launcher.folder.site + std::string(site_link.path);
  }
  ImGui::PopFont();

  ImGui::PushFont(ui::font(ui::Family::proportional, small_points));
  if (ui::link(text("launcher.signup.name_a_renamed_character"), link_gold, !blocked)) {
    forms.page = Page::Rename;
    // An old message or list would otherwise appear on the rename page, which is to begin with its
    // find button.
    forms.message.reset();
    forms.renames.clear();
  }
  if (!launcher.sign_in.token.empty() &&
      ui::link(text("launcher.web.sign_out_on_this_pc"), link_gold, !blocked)) {
    sign_out(launcher, forms);
  }
  ImGui::PopFont();
}

void sign_out(Launcher& launcher, Forms& forms) {
  forms.message.reset();
  // Tells apply() that a failure of this job still counts as signed out on this PC.
  forms.signing_out = true;
  forms.job = launcher.sign_out();
}

// Has three states: without a token only a note and the footer, with renames listed one row each,
// otherwise the find button. `working` disables the buttons and name fields.
void rename(Launcher& launcher, Forms& forms, bool working) {
  ui::heading(text("launcher.signup.name_a_renamed_character"));
  ui::space(heading_gap_points);
  small_note(text("launcher.signup.the_developer_gave_a_character"));
  if (launcher.sign_in.token.empty()) {
    ui::wrapped(text("launcher.web.rename_needs_a_saved_sign_in"), trouble_red);
    footer(forms, working);
    return;
  }
  if (!forms.renames.empty()) {
    // Keeps what was typed and makes every index of `renames` valid in `names`.
    forms.names.resize(forms.renames.size());
    std::optional<std::pair<std::string, std::string>> chosen;
    for (std::size_t i = 0; i < forms.renames.size(); ++i) {
      // Each row uses the same field ID and button caption; the index keeps them apart.
      ImGui::PushID(static_cast<int>(i));
      small_note(tovik_lang::format("launcher.signup.now_called_placeholder",
                                    {{"placeholder", forms.renames[i].second}}));
      text_field("##name", forms.names[i], name_field_points, !working);
      ImGui::SameLine();
      if (button(text("launcher.signup.rename"), !working && !forms.names[i].empty())) {
        // Of each pair, `second` is the name shown and `first` is what choose_name() receives. The
        // job starts after the loop, once every row is drawn and its ID popped.
        chosen.emplace(forms.renames[i].first, trimmed(forms.names[i]));
      }
      ImGui::PopID();
    }
    if (chosen) {
      forms.job = jobs::choose_name(jobs::realm_of(launcher.folder), launcher.sign_in.token,
                                    std::move(chosen->first), std::move(chosen->second));
    }
  } else {
    const bool pressed = button(text("launcher.signup.find_them"), !working);
    if (pressed) {
      start_find(launcher, forms);
    } else {
      // A form's `submit` stands in for a press of the button. If a job is already running it is
      // dropped here instead of firing when that job ends.
      if (forms.submit && !forms.job) start_find(launcher, forms);
      forms.submit = false;
    }
  }
  footer(forms, working);
}

// While a job runs its notice takes the message's place, and the way back is disabled until the
// job is collected.
void footer(Forms& forms, bool working) {
  if (working) {
    ui::wrapped(text("launcher.signup.asking_the_server"), note_grey);
  } else if (forms.message) {
    message_label(*forms.message);
  }
  ui::space(footer_gap_points);
  if (ui::link(text("launcher.signup.back_to_sign_in"), link_gold, !working)) {
    forms.page = Page::SignIn;
    forms.message.reset();
    forms.renames.clear();
  }
}

// Applies a form's JSON in a fixed order: page, paste, play, submit. Bytes that do not parse
// change nothing, while a missing member or one of the wrong type counts as absent, so a form
// without `page` goes to sign-in. For example, {"page":"rename","submit":true} opens the rename
// page and starts the search in the same frame, given a token, no running job and no renames
// already listed.
void apply_form(Launcher& launcher, Forms& forms, std::string_view bytes) {
  const auto document = tovik_json::parse(bytes);
  if (!document) return;
  const auto member = [&](std::string_view name) { return document->find(name); };
  const tovik_json::Value* page = member("page");
  forms.page = page != nullptr && page->string() != nullptr && *page->string() == "rename" ? Page::Rename
                                                                                           : Page::SignIn;
  forms.message.reset();
  if (const tovik_json::Value* paste = member("paste");
      paste != nullptr && paste->string() != nullptr && !paste->string()->empty()) {
    launcher.paste(*paste->string());
  }
  if (const tovik_json::Value* play = member("play");
      play != nullptr && play->boolean() != nullptr && *play->boolean()) {
    launcher.play();
  }
  const tovik_json::Value* submit = member("submit");
  forms.submit = submit != nullptr && submit->boolean() != nullptr && *submit->boolean();
}

// Takes a waiting form at most once per frame. If the read fails the file is left in place and
// tried again next frame.
void take_form(Launcher& launcher, Forms& forms, const fs::path& folder) {
  const fs::path path = folder / form_file;
  std::error_code ec;
  // A folder, a pipe or a link is no form: reading one could block the
  // frame or reach elsewhere.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return;
  auto bytes = tovik::platform::read_capped(path, max_form_bytes);
  if (!bytes) return;
  // Removed before it is applied, so that the next frame does not find the same form again.
  fs::remove(path, ec);
  apply_form(launcher, forms, *bytes);
}

// Keys come in a fixed order because card() compares the whole text to see a change. Without a
// message both `message` and `ok` are null, and `renames` is a count, not the names. Fresh Forms
// give null, null, "SignIn", 0 and false.
std::string form_state_json(const Forms& forms) {
  std::string out = "{";
  tovik_json::write_key(out, "message");
  if (forms.message) {
    tovik_json::write_string(out, tovik::utf8::lossy(forms.message->text));
  } else {
    tovik_json::write_null(out);
  }
  out += ',';
  tovik_json::write_key(out, "ok");
  if (forms.message) {
    tovik_json::write_bool(out, forms.message->ok);
  } else {
    tovik_json::write_null(out);
  }
  out += ',';
  tovik_json::write_key(out, "page");
  tovik_json::write_string(out, to_text(forms.page));
  out += ',';
  tovik_json::write_key(out, "renames");
  tovik_json::write_u64(out, forms.renames.size());
  out += ',';
  tovik_json::write_key(out, "working");
  tovik_json::write_bool(out, forms.job != nullptr);
  out += '}';
  return out;
}

void card(Launcher& launcher, bool busy, SignInBox sign_in) {
  Forms forms = stored_forms();
  // Collected before the state file is written, so a finished job's message and cleared `working`
  // reach the file in the same frame. What the page changes further down reaches it a frame later.
  collect(launcher, forms);

  if (const std::optional<std::string> folder = tovik::platform::variable(ui::forms_variable);
      folder && !folder->empty()) {
    const fs::path forms_folder = tovik::platform::path_from_text(*folder);
    take_form(launcher, forms, forms_folder);
    Keeper& k = keeper();
    const fs::path path = forms_folder / form_state_file;
    std::string state = form_state_json(forms);
    std::error_code ec;
    // Rewritten when it changes, and when the harness took it away; never
    // flushed to the disk, so the frame does not wait for it.
    if (state != k.state || path != k.state_path || !fs::exists(fs::symlink_status(path, ec))) {
      if (tovik::platform::write_atomic(path, state, tovik::platform::Access::shared,
                                        tovik::platform::Sync::skip)) {
        k.state = std::move(state);
        k.state_path = path;
      }
    }
  }

  // Read before the page is drawn, so a job started by a click in this frame disables the controls
  // from the next one.
  const bool working = forms.job != nullptr;
  if (forms.page == Page::SignIn) {
    sign_in_page(launcher, forms, busy, working, sign_in);
  } else {
    rename_page(launcher, forms, working);
  }
  // Ends the copy begun by stored_forms(): whatever else was stored under this key while the page
  // was drawn is overwritten.
  put_forms(std::move(forms));
}

}  // namespace tovik_window::signup
