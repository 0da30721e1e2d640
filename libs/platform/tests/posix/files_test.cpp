#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/test_support/pipe_trap.hpp"
#include "base/test_support/temp_dir.hpp"
#include "platform/files.hpp"

// Pipes, sockets and devices planted where a file should be, and the flags
// of the descriptors made: things only this system has.

namespace tovik::platform {
namespace {

namespace fs = std::filesystem;

class PlantedFiles : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-files"};

  void SetUp() override { dir = temp.path(); }
  fs::path dir;
};

TEST_F(PlantedFiles, WritePlainRefusesWhatIsNotAFileAtOnce) {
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
TEST_F(PlantedFiles, OpenFileNeverWaitsOnWhatIsNotAFile) {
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
    for (const Open how : {Open::read, Open::update, Open::write, Open::truncate, Open::append}) {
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

TEST_F(PlantedFiles, ReadTextNeverWaitsOnAPipeAndGivesTheSystemsCodes) {
  // A pipe in a file's place, with no writer, must not hold the reader up.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(read_text(dir / "pipe", 65536, Longer::cut).value(), "");
  // The system's own error for a folder.
  const auto folder = read_text(dir, 65536, Longer::cut);
  ASSERT_FALSE(folder);
  EXPECT_EQ(find_kind(folder.error(), Kind::system_io)->os_error(), EISDIR);
  ASSERT_TRUE(write_plain(dir / "bad", "b\xff"));
  EXPECT_EQ(read_text(dir / "bad", 65536).error().os_error(), EILSEQ);
}

}  // namespace
}  // namespace tovik::platform
