#include "platform/files.hpp"
#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/self.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-files"};

  void SetUp() override { dir = temp.path(); }
  fs::path dir;
};

TEST_F(TempDir, CutReadStopsAtTheLimit) {
  ASSERT_TRUE(write_plain(dir / "f", std::string(100'000, 'x')));
  EXPECT_EQ(read_capped(dir / "f", 10, Longer::cut).value(), std::string(10, 'x'));
  EXPECT_EQ(read_capped(dir / "f", 100'001, Longer::cut).value().size(), 100'000u);
  EXPECT_EQ(read_capped(dir / "f", 0, Longer::cut).value(), "");

  // Several read chunks in a row each land after the one before.
  std::string varied;
  for (std::size_t i = 0; i < 200'000; ++i)
    varied.push_back(static_cast<char>('a' + (i * 7 + i / 65536) % 26));
  ASSERT_TRUE(write_plain(dir / "varied", varied));
  EXPECT_EQ(read_capped(dir / "varied", 300'000).value(), varied);
  EXPECT_EQ(read_capped(dir / "varied", 150'000, Longer::cut).value(), varied.substr(0, 150'000));
}

TEST_F(TempDir, CallersWordTheirOwnFailures) {
  auto bare = read_capped(dir / "missing", 10, Longer::fail, {.cannot_read = ""});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind(), Kind::system_io);
  EXPECT_EQ(bare.error().os_error(), ENOENT);

  const ReadWords words{.cannot_read = "reading {path}", .too_long = "{path} is larger than {max} bytes"};
  auto missing = read_capped(dir / "missing", 10, Longer::fail, words);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "reading " + (dir / "missing").string() + ": No such file or directory (os error 2)");

  ASSERT_TRUE(write_plain(dir / "f", "12345678901"));
  auto longer = read_capped(dir / "f", 10, Longer::fail, words);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().to_string(), (dir / "f").string() + " is larger than 10 bytes");
  EXPECT_EQ(longer.error().os_error(), EFBIG);
}

TEST_F(TempDir, WritePlainReplacesContent) {
  ASSERT_TRUE(write_plain(dir / "f", "long content"));
  ASSERT_TRUE(write_plain(dir / "f", "short"));
  EXPECT_EQ(read_capped(dir / "f", 100).value(), "short");
  EXPECT_FALSE(write_plain(dir / "no-such-dir" / "f", "x"));
}

TEST_F(TempDir, WritePlainRefusesWhatIsNotAFileAtOnce) {
  tovik::test_support::PipeTrap trap(dir / "crash-reports-off");
  auto piped = trap.call([&] { return write_plain(trap.path(), "marker"); });
  ASSERT_TRUE(piped) << "waited on the pipe";
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error().to_string(), trap.path().string() + " is a pipe, not a file");

  fs::create_symlink("/dev/null", dir / "device");
  auto device = write_plain(dir / "device", "marker");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().to_string(), (dir / "device").string() + " is a device, not a file");
}

// Every way of opening meets every kind of thing that is not a file, and a
// pipe with a reader as well as one without; a fresh temporary replaces what
// it meets, every other way refuses it at once without changing it.
TEST_F(TempDir, OpenFileNeverWaitsOnWhatIsNotAFile) {
  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path socket = dir / "socket";
  const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.native().size(), sizeof address.sun_path);
  socket.native().copy(address.sun_path, socket.native().size());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const fs::path device = dir / "device";
  fs::create_symlink("/dev/null", device);
  fs::create_directory(dir / "folder");

  struct Case {
    fs::path path;
    std::string_view what;
  };
  const Case cases[] = {
      {pipe, "a pipe"}, {socket, "a socket"}, {device, "a device"}, {dir / "folder", "a folder"}};
  for (const bool reader : {false, true}) {
    // A reader lets a writer's open of the pipe through; only the type
    // check stops it then.
    const UniqueFd held(reader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    for (const Open how : {Open::read, Open::write, Open::truncate, Open::append}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with{} a reader, way {}", c.path.string(), reader ? "" : "out",
                                 static_cast<int>(how)));
        auto opened = open_file(c.path, how);
        ASSERT_FALSE(opened);
        if (c.what == "a folder" && how != Open::read) {
          EXPECT_EQ(opened.error().os_error(), EISDIR);  // the system says so itself
          continue;
        }
        EXPECT_EQ(opened.error().to_string(), fmt::format("{} is {}, not a file", c.path.string(), c.what));
        EXPECT_EQ(opened.error().os_error(), ENXIO);
      }
    }
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_socket(socket));

  // A temporary is made new in place of a pipe, a socket or a link, and the
  // link's target is left as it was.
  ASSERT_TRUE(write_plain(dir / "target", "kept"));
  fs::create_symlink(dir / "target", dir / "link");
  for (const fs::path& planted : {pipe, socket, device, dir / "link"}) {
    SCOPED_TRACE(planted.string());
    auto fresh = open_file(planted, Open::fresh, 0600);
    ASSERT_TRUE(fresh) << fresh.error().to_string();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(planted)));
    EXPECT_EQ(fs::file_size(planted), 0u);
    EXPECT_EQ(::fcntl(fresh->get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fresh->get(), F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(read_capped(dir / "target", 10).value(), "kept");
  EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(TempDir, ReadTextNeedsValidUtf8WithinTheCap) {
  constexpr std::size_t cap_bytes = 65536;
  struct Case {
    std::string_view name;
    std::string content;
    std::optional<std::string> cut;  // what read_text gives with Longer::cut
  };
  const Case cases[] = {
      {"long", std::string(200000, 'a'), std::string(cap_bytes, 'a')},
      {"exact", std::string(cap_bytes, 'a'), std::string(cap_bytes, 'a')},
      {"one over", std::string(cap_bytes, 'a') + "b", std::string(cap_bytes, 'a')},
      {"short", "{\"version\":3}\n", "{\"version\":3}\n"},
      // A two-byte character cut in two by the cap.
      {"cut", std::string(cap_bytes - 1, 'a') + "\u00e9", std::nullopt},
      {"whole", std::string(cap_bytes - 2, 'a') + "\u00e9", std::string(cap_bytes - 2, 'a') + "\u00e9"},
      {"bad", "{\"build\":\"b\xff\"}", std::nullopt},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(write_plain(dir / c.name, c.content));
    auto text = read_text(dir / c.name, cap_bytes, Longer::cut);
    EXPECT_EQ(text ? std::optional(*text) : std::nullopt, c.cut) << c.name;
  }

  auto bad = read_text(dir / "bad", cap_bytes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), (dir / "bad").string() + " is not UTF-8 text");
  EXPECT_EQ(bad.error().os_error(), EILSEQ);
  auto over = read_text(dir / "long", cap_bytes);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().os_error(), EFBIG);
  auto missing = read_text(dir / "missing", cap_bytes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(find_kind(missing.error(), Kind::system_io)->os_error(), ENOENT);
  auto folder = read_text(dir, cap_bytes, Longer::cut);
  ASSERT_FALSE(folder);
  EXPECT_EQ(find_kind(folder.error(), Kind::system_io)->os_error(), EISDIR);

  // A pipe in a file's place, with no writer, must not hold the reader up.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(read_text(dir / "pipe", cap_bytes, Longer::cut).value(), "");
}

TEST(Self, ExecutablePathIsThisTestProgram) {
  auto p = executable_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->filename(), "tovik_platform_tests");
}

}  // namespace
}  // namespace tovik::platform
