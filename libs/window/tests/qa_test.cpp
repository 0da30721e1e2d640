/*
 * Checks the files the window exchanges with whoever drives it through a folder: a capture request
 * read from it, and the launcher's state and pictures written to it. A request counts once:
 * take_capture_request gives the picture's name and deletes the file, or gives nullopt when there
 * is no plain file to take. A request whose name can't be used still counts, under the name
 * "capture". The tests work on real files in temporary folders.
 */
#include "window/qa.hpp"
#include "base/test_support/files.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/test_support/temp_dir.hpp"
#include "base/utf8.hpp"
#include "json/parse.hpp"
#include "launcher/tests/fixture.hpp"
#include "platform/files.hpp"

namespace tovik_window::ui {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
using namespace std::chrono_literals;

// Reads at most 16 MiB, and the test fails on value() if the file can't be read.
std::string read(const fs::path& path) { return tovik::platform::read_capped(path, 1 << 24).value(); }

TEST(PictureName, OnlyAPlainNameIsTaken) {
  struct Case {
    std::string bytes;
    std::string name;
  };
  const Case cases[] = {
      {R"({"name":"play-1"})", "play-1"},
      {R"({"name":"a.b_c","other":[1,2]})", "a.b_c"},
      {R"(  {"name" : "x"}  )", "x"},
      {R"({"name":"../x"})", "capture"},
      {R"({"name":"/tmp/x"})", "capture"},
      {R"({"name":"CON"})", "capture"},
      {R"({"name":".hidden"})", "capture"},
      {R"({"name":"a\u0000b"})", "capture"},
      {R"({"name":""})", "capture"},
      {R"({"name":")" + std::string(65, 'a') + R"("})", "capture"},
      {R"({"name":7})", "capture"},
      {R"({"name":null})", "capture"},
      {R"(["play-1"])", "capture"},
      {R"("play-1")", "capture"},
      {R"({"other":"play-1"})", "capture"},
      {R"({"name":"play-1")", "capture"},  // still being written
      {"no json at all", "capture"},
      {"", "capture"},
      {"\xff\xfe", "capture"},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_name(c.bytes), c.name) << c.bytes;
}

// The members build on one another in this order: the folder, its path, then the request's path.
// The request itself isn't created; each test puts its own thing there.
class CaptureRequest : public ::testing::Test {
 protected:
  tovik::test_support::TempDir temp{"qa"};
  fs::path qa = temp.path();
  fs::path request = qa / "capture.json";
};

TEST_F(CaptureRequest, IsReadOnceAndDeleted) {
  EXPECT_EQ(take_capture_request(qa), std::nullopt);
  put(request, R"({"name":"play-1"})");
  EXPECT_EQ(take_capture_request(qa), "play-1");
  EXPECT_FALSE(fs::exists(request));
  EXPECT_EQ(take_capture_request(qa), std::nullopt);

  // A refused name must still use up the request, or the same file would be answered again on
  // every later call.
  put(request, R"({"name":"../x"})");
  EXPECT_EQ(take_capture_request(qa), "capture");
  EXPECT_FALSE(fs::exists(request));
}

TEST_F(CaptureRequest, AHugeFileIsReadOnlyAsFarAsTheCapAndDeleted) {
  // The whole file is valid JSON with a usable name, so reading all 8 MiB would give "big".
  // Getting "capture" shows that the read stopped early and left broken JSON.
  put(request, R"({"name":"big","pad":")" + std::string(8 << 20, ' ') + "\"}");
  EXPECT_EQ(take_capture_request(qa), "capture");
  EXPECT_FALSE(fs::exists(request));
}

TEST_F(CaptureRequest, AFolderIsLeftAlone) {
  // nullopt here, not "capture": a folder isn't a request at all, so no picture is asked for.
  fs::create_directory(request);
  EXPECT_EQ(take_capture_request(qa), std::nullopt);
  EXPECT_TRUE(fs::is_directory(request));
}

TEST_F(CaptureRequest, ALinkIsLeftAlone) {
  // The target is a valid request, so following the link would give "x".
  put(qa / "elsewhere.json", R"({"name":"x"})");
  std::error_code ec;
  // With the error code passed in, a failure is reported there instead of thrown, and the test can
  // skip.
  fs::create_symlink(qa / "elsewhere.json", request, ec);
  // Wine makes no symbolic links.
  if (ec) GTEST_SKIP() << "no symbolic link here: " << ec.message();
  EXPECT_EQ(take_capture_request(qa), std::nullopt);
  EXPECT_TRUE(fs::exists(qa / "elsewhere.json"));
}

TEST(StateFile, StaysJsonWhenATextIsNotUtf8) {
  tovik::test_support::TempDir temp{"qa"};
  tovik_launcher::testing::LauncherFolder folder;
  tovik_launcher::Launcher launcher = folder.launcher();
  // The bytes ff and fe can't occur in UTF-8, as may happen with a path taken from the file
  // system.
  launcher.update = tovik_launcher::update::Failed{"cannot open /tmp/\xff\xfe/x"};
  write_state(temp.path(), launcher);
  const std::string text = read(temp.path() / "launcher-state.json");
  ASSERT_TRUE(tovik::utf8::valid(text));
  const auto document = tovik_json::parse(text);
  ASSERT_TRUE(document) << text;
  const std::string* update = document->find("update")->string();
  ASSERT_NE(update, nullptr);
  // Each bad byte becomes a replacement character of its own, so two bytes give two, and the text
  // around them is kept.
  EXPECT_NE(update->find("/tmp/\xEF\xBF\xBD\xEF\xBF\xBD/x"), std::string::npos) << *update;
  // Nothing else is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(Picture, IsSavedAsPngOnlyWhenThePixelsFillIt) {
  tovik::test_support::TempDir temp{"qa"};
  Image image{.width = 3, .height = 2, .rgba = {}};
  // Red runs 0, 40, up to 200, a different value for each of the six pixels, so swapped rows or
  // columns would show in the comparison.
  for (int i = 0; i < 6; ++i)
    image.rgba.insert(image.rgba.end(), {static_cast<unsigned char>(i * 40), 9, 200, 255});
  ASSERT_TRUE(save_picture(temp.path(), "shot", image));
  const std::string png = read(temp.path() / "shot.png");
  const auto back = decode_png(std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 3);
  EXPECT_EQ(back->height, 2);
  EXPECT_EQ(back->rgba, image.rgba);

  // 3 × 2 pixels need 24 bytes and now there are 23. The picture is refused before any file
  // appears under its name.
  image.rgba.resize(image.rgba.size() - 1);
  EXPECT_FALSE(save_picture(temp.path(), "short", image));
  EXPECT_FALSE(fs::exists(temp.path() / "short.png"));
  EXPECT_FALSE(save_picture(temp.path(), "empty", Image{}));
  EXPECT_FALSE(fs::exists(temp.path() / "empty.png"));
}

}  // namespace
}  // namespace tovik_window::ui
