// The sound server's client against a real PulseAudio with a null sink, which plays in real
// time, and against addresses where no server answers.

#include "platform/linux/pulse_sound_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "eventually.hpp"
#include "sound/chime.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace tovalo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A PulseAudio of the test's own, its socket in a fresh folder.
class NullSinkServer {
 public:
  NullSinkServer() {
    socket_ = (dir_.path() / "native").string();
    std::vector<std::string> env = {"HOME=" + dir_.path().string(),
                                    "XDG_RUNTIME_DIR=" + dir_.path().string(),
                                    "XDG_CONFIG_HOME=" + (dir_.path() / "config").string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--use-pid-file=no",
        "-L",
        "module-null-sink",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~NullSinkServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool up() const {
    return pid_ > 0 && testing::eventually([&] { return std::filesystem::exists(socket_); });
  }
  std::string address() const { return "unix:" + socket_; }

 private:
  testing::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

TEST(PulseSoundOutput, PlaysTheChimeOutBeforeItReturns) {
  NullSinkServer server;
  ASSERT_TRUE(server.up());
  auto output = make_pulse_sound_output("Tovalo test", server.address());
  const auto chime = sound::chime_sound();
  for (int i = 0; i < 2; ++i) {  // each play a connection of its own
    SCOPED_TRACE(i);
    const auto began = Clock::now();
    auto played = output->play(chime);
    ASSERT_TRUE(played) << played.error();
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(1300))
        << "the null sink plays in real time, so a drained 1.36 s stream takes that long";
  }
}

TEST(PulseSoundOutput, NoServerIsAClearFailureAndAMuteServerOneWithinItsBound) {
  testing::TempDir dir;
  const auto chime = sound::chime_sound();
  {
    auto played = make_pulse_sound_output("Tovalo test", "unix:" + (dir.path() / "none").string())
                      ->play(chime);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error().rfind("no sound server: ", 0), 0u) << played.error();
  }
  // Accepts (the backlog does) and never says a word.
  const std::string path = (dir.path() / "mute").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  const auto began = Clock::now();
  auto played = make_pulse_sound_output("Tovalo test", "unix:" + path)->play(chime);
  ::close(fd);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "the sound server didn't answer");
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(7));
}

}  // namespace
}  // namespace tovalo::platform
