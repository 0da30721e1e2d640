// A stand-in for the page until the real one comes: the wordmark, the status line and a plain bar for a running download, so that
// the window's own tests see a download move.

#include "window/page.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace tovik_window::ui {

void page(const PageInputs& inputs) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 size = ImGui::GetWindowSize();
  if (std::isfinite(inputs.lockup_aspect) && inputs.lockup_aspect > 0) {
    const float height = 67.5f;
    const float width = height * inputs.lockup_aspect;
    const ImVec2 at{(size.x - width) / 2, 41.25f};
    draw->AddImage(inputs.lockup, at, {at.x + width, at.y + height});
  }
  const float x = size.x - 370.0f;
  ImGui::SetCursorScreenPos({x, 206.0f});
  ImGui::PushTextWrapPos(size.x - 60.0f);
  ImGui::TextUnformatted(inputs.launcher.status().c_str());
  ImGui::PopTextWrapPos();

  const auto* download = std::get_if<tovik_launcher::update::Downloading>(&inputs.launcher.update);
  if (download == nullptr || download->total == 0) {
    inputs.progress = {};
    return;
  }
  const std::pair<std::size_t, std::size_t> key{inputs.launcher.update.index(), inputs.launcher.editor.index()};
  if (inputs.progress.phase != key) inputs.progress = {.phase = key, .last_step = std::nullopt, .eased = {}};
  inputs.progress.eased.set(static_cast<float>(download->done) / static_cast<float>(download->total));
  const float seconds =
      inputs.progress.last_step
          ? std::max(0.0f, std::chrono::duration<float>(inputs.now - *inputs.progress.last_step).count())
          : 0.0f;
  inputs.progress.last_step = inputs.now;
  const float shown = std::clamp(inputs.progress.eased.step(seconds), 0.0f, 1.0f);
  const ImVec2 track{x + 5, ImGui::GetCursorScreenPos().y + 8};
  const float width = 300.0f;
  draw->AddRectFilled(track, {track.x + width, track.y + 8}, IM_COL32(7, 9, 8, 255));
  draw->AddRectFilled(track, {track.x + std::max(8.0f, width * shown), track.y + 8}, IM_COL32(232, 137, 58, 255));
}

}  // namespace tovik_window::ui
