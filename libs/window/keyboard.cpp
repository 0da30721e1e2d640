#include "window/keyboard.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace tovik_window::ui {
namespace {

// Keys of the page window's storage. The links between stops are keyed by
// the stop's own id, hashed with one seed for each direction.
const ImGuiID first_key = ImHashStr("tab stops: first");
const ImGuiID last_key = ImHashStr("tab stops: last");
const ImGuiID target_key = ImHashStr("tab stops: target");
constexpr ImGuiID next_seed = 0x6e657874;
constexpr ImGuiID previous_seed = 0x70726576;

ImGuiID link_key(ImGuiID id, ImGuiID seed) { return ImHashData(&id, sizeof id, seed); }

// The controls sit in regions of their own; the order belongs to the page.
ImGuiStorage& storage() { return ImGui::GetCurrentWindow()->RootWindow->StateStorage; }

ImGuiID get(const ImGuiStorage& s, ImGuiID key) { return static_cast<ImGuiID>(s.GetInt(key, 0)); }
void put(ImGuiStorage& s, ImGuiID key, ImGuiID id) { s.SetInt(key, static_cast<int>(id)); }

}  // namespace

void keyboard_frame() {
  ImGuiContext& g = *GImGui;
  ImGuiStorage& s = storage();
  // The last frame's stops close into a ring.
  const ImGuiID first = get(s, first_key);
  const ImGuiID last = get(s, last_key);
  if (first != 0 && last != 0) {
    put(s, link_key(last, next_seed), first);
    put(s, link_key(first, previous_seed), last);
  }
  put(s, first_key, 0);
  put(s, last_key, 0);
  put(s, target_key, 0);

  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsKeyPressedMap(ImGuiKey_Tab) && !io.KeyCtrl && !io.KeyAlt) {
    // The toolkit's own Tab would press the text field it lands on.
    if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0)
      ImGui::NavMoveRequestCancel();
    const ImGuiID linked =
        g.NavId != 0 ? get(s, link_key(g.NavId, io.KeyShift ? previous_seed : next_seed)) : 0;
    put(s, target_key, linked != 0 ? linked : (io.KeyShift ? last : first));
  }
  const bool enter =
      ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false);
  // Pressed when the control comes in the next frame, as Space would; a
  // text field being typed in keeps Enter for itself.
  if (enter && g.ActiveId == 0 && g.NavId != 0 && !g.NavDisableHighlight) ImGui::ActivateItem(g.NavId);
}

void tab_stop(Ring ring) {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  if (id == 0 || (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0) return;
  ImGuiStorage& s = storage();
  const ImGuiID last = get(s, last_key);
  if (last == 0) {
    put(s, first_key, id);
  } else {
    put(s, link_key(last, next_seed), id);
    put(s, link_key(id, previous_seed), last);
  }
  put(s, last_key, id);

  if (get(s, target_key) == id) {
    put(s, target_key, 0);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Tab leaves a text field that was being typed in.
    if (g.ActiveId != 0 && g.ActiveId != id) ImGui::ClearActiveID();
    ImGui::SetFocusID(id, window);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::ScrollToBringRectIntoView(window, g.LastItemData.Rect);
  }
  if (ring == Ring::drawn) ImGui::RenderNavHighlight(g.LastItemData.Rect, id);
}

}  // namespace tovik_window::ui
