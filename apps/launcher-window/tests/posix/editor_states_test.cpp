// The world editor's states that a shell script brings about (an editor that
// runs the stand-in, or closes at once): Linux only.

#include "../panel_states.hpp"

namespace tovik_launcher_window::panel_states {
namespace {

TEST_F(EditorStates, TheWorldEditorDownloadsThenOpens) {
  publish_installed();
  // The editor of the installed build: a program that runs the stand-in in
  // its editor mode, and a data file sent slowly in pieces.
  std::string data(2 << 20, '\0');
  std::uint32_t x = 4321;
  for (char& c : data) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  kit::ReleaseOptions editor = installed();
  editor.files = {
      {std::string(game_program), fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", TOVIK_STAND_IN_GAME)},
      {"editor.pak", data}};
  kit::publish_editor(*portal, kit::editor_release(signer, editor).value());
  portal->script(
      "/files/" + tovik::Sha256::hex_of(data),
      tovik::testbed::Answer{.body = tovik::testbed::gzip(data), .piece = 64 << 10, .pause = 100ms});
  make_editor_folder();
  const fs::path hold = temp.path() / "let-the-editor-go";
  open(qa_args({"--open-editor", fmt::format("--editor-arg={}{}", stand_in::hold_option, hold.string())}));

  // A quarter of the way, so that the bar has something to show.
  const auto downloading = state([](const auto& v) {
    const std::string e = text(v, "editor");
    const auto number_after = [&](std::string_view key) {
      const std::size_t at = e.find(key);
      if (at == std::string::npos) return std::uint64_t{0};
      const std::size_t from = at + key.size();
      return tovik::parse_decimal<std::uint64_t>(
                 std::string_view(e).substr(from, e.find_first_of(", }", from) - from))
          .value_or(0);
    };
    const std::uint64_t total = number_after("total: ");
    return e.starts_with("Downloading {") && total > 0 && number_after("done: ") * 4 >= total;
  });
  ASSERT_TRUE(downloading);
  EXPECT_EQ(flag(*downloading, "can_open_editor"), false);
  EXPECT_EQ(flag(*downloading, "can_play"), true);
  EXPECT_TRUE(text(*downloading, "status").starts_with("Downloading the world editor: "))
      << text(*downloading, "status");
  const auto fetching = picture("editor-downloading");
  ASSERT_TRUE(fetching);
  {
    const auto at = panel_at(true, {.fraction = true, .shown = 0.5f}, text(*downloading, "status"));
    expect_play(*fetching, at.play, true);
    expect_world_editor(*fetching, *at.secondary_row, false);
    expect_status(*fetching, at, status_plain);
    // The bar's orange fill, and the percentage in gold level with the
    // status line, in the room kept for it at the right.
    EXPECT_GT(count_in(*fetching, box(*at.bar), close_to(hex(0xe8893a), 40)), 10);
    const Box status = box(at.status);
    EXPECT_GT(count_in(*fetching,
                       {status.x1 - static_cast<int>(ui::percentage_room_points), status.y0, status.x1,
                        status.y0 + 18},
                       text_of(link_gold, panel_fill, 0.8)),
              5);
  }

  // Installed, the editor starts; it counts as open once it has run a while.
  const auto starting = state([](const auto& v) { return text(v, "editor") == "Starting"; });
  ASSERT_TRUE(starting);
  EXPECT_EQ(text(*starting, "status"), "Opening the world editor...");
  EXPECT_EQ(flag(*starting, "can_open_editor"), false);
  const auto opening = picture("editor-starting");
  ASSERT_TRUE(opening);
  {
    const auto at = panel_at(true, {.indeterminate = true}, text(*starting, "status"));
    expect_play(*opening, at.play, true);
    expect_world_editor(*opening, *at.secondary_row, false);
    expect_status(*opening, at, status_plain);
    // The sweep runs round: just after it wraps only its light head shows,
    // so the orange fill or that head will do.
    const auto fill = close_to(hex(0xe8893a), 40);
    const auto head = close_to(hex(0xf2b85c), 40);
    EXPECT_GT(count_in(*opening, box(*at.bar), [&](const auto& p) { return fill(p) || head(p); }), 10);
  }

  const auto open_now = state([](const auto& v) { return text(v, "editor").starts_with("Open("); }, 60s);
  ASSERT_TRUE(open_now);
  EXPECT_EQ(text(*open_now, "editor"), fmt::format(R"(Open("{}"))", map.string()));
  EXPECT_EQ(text(*open_now, "status"), fmt::format("The world editor is open on {}.", map.string()));
  EXPECT_EQ(flag(*open_now, "can_open_editor"), false);
  const auto opened = picture("editor-open");
  ASSERT_TRUE(opened);
  const auto at = panel_at(true, {}, text(*open_now, "status"));
  expect_play(*opened, at.play, true);
  expect_world_editor(*opened, *at.secondary_row, false);
  expect_status(*opened, at, status_plain);

  // Closed by the player: the button is there to press again.
  write_file(hold, "");
  const auto closed = state([](const auto& v) { return text(v, "editor") == "Closed"; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(flag(*closed, "can_open_editor"), true);
  const auto after = picture("editor-closed");
  ASSERT_TRUE(after);
  const auto again = panel_at(true, {}, text(*closed, "status"));
  expect_play(*after, again.play, true);
  expect_world_editor(*after, *again.secondary_row, true);
  expect_status(*after, again, status_plain);
}

TEST_F(EditorStates, AWorldEditorThatClosesAtOnceSaysWhyInCoral) {
  publish_installed();
  kit::ReleaseOptions editor = installed();
  editor.files = {
      {std::string(game_program), fmt::format("#!/bin/sh\nexec '{}' \"$@\"\n", TOVIK_STAND_IN_GAME)}};
  kit::publish_editor(*portal, kit::editor_release(signer, editor).value());
  make_editor_folder();
  open(qa_args({"--open-editor", fmt::format("--editor-arg={}3", stand_in::exit_option)}));

  const auto failed = state([](const auto& v) { return text(v, "editor").starts_with("Failed("); }, 60s);
  ASSERT_TRUE(failed);
  // Failed, the editor may be tried again, and the game still plays.
  EXPECT_EQ(flag(*failed, "can_open_editor"), true);
  EXPECT_EQ(flag(*failed, "can_play"), true);
  const auto shot = picture("editor-failed");
  ASSERT_TRUE(shot);
  const auto at = panel_at(true, {}, text(*failed, "status"));
  expect_play(*shot, at.play, true);
  expect_world_editor(*shot, *at.secondary_row, true);
  expect_status(*shot, at, status_trouble);
}

}  // namespace
}  // namespace tovik_launcher_window::panel_states
