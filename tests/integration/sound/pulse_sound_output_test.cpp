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
#include "program_output.hpp"
#include "sound/chime.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace tovalo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Processes of the test's own, all given one fresh folder as their home and runtime folder,
// ended in reverse order.
class Servers {
 public:
  ~Servers() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      ::waitpid(*it, nullptr, 0);
    }
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Starts one; false when it can't be.
  bool start(std::vector<std::string> argv) {
    std::vector<std::string> env = {"HOME=" + dir().string(), "XDG_RUNTIME_DIR=" + dir().string(),
                                    "XDG_CONFIG_HOME=" + (dir() / "config").string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    if (!bus_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool started =
        posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started) pids_.push_back(pid);
    return started;
  }
  // True once a start has ended with status 0.
  bool run(std::vector<std::string> argv) {
    if (!start(std::move(argv))) return false;
    int status = 0;
    const pid_t pid = pids_.back();
    pids_.pop_back();
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // The session bus the later starts are given.
  void use_bus(std::string address) { bus_ = std::move(address); }
  bool exists(const std::string& name) const {
    return testing::eventually([&] { return std::filesystem::exists(dir() / name); });
  }

 private:
  testing::TempDir dir_;
  std::string bus_;
  std::vector<pid_t> pids_;
};

// PulseAudio with a null sink, which plays in real time.
std::string start_pulseaudio(Servers& servers) {
  const std::string socket = (servers.dir() / "native").string();
  if (!servers.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--disallow-exit", "--use-pid-file=no", "-L", "module-null-sink", "-L",
                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket}) ||
      !servers.exists("native"))
    return {};
  return "unix:" + socket;
}

// PipeWire, its session manager (which links a stream to the default sink, and ends without a
// session bus) and its pulse server, with a null sink loaded through that server. The pulse
// server fails a stream the session manager has nowhere to link, so the sink must first be
// the default, which the session manager makes it in its own time.
std::string start_pipewire(Servers& servers) {
  const std::string bus = "unix:path=" + (servers.dir() / "bus").string();
  if (!servers.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}) ||
      !servers.exists("bus"))
    return {};
  servers.use_bus(bus);
  if (!servers.start({"pipewire"}) || !servers.exists("pipewire-0") ||
      !servers.start({"wireplumber"}) || !servers.start({"pipewire-pulse"}) ||
      !servers.exists("pulse/native"))
    return {};
  const std::string address = "unix:" + (servers.dir() / "pulse/native").string();
  if (!servers.run({"pactl", "-s", address, "load-module", "module-null-sink"}) ||
      !testing::eventually([&] {
        return testing::program_output("pactl -s '" + address + "' get-default-sink 2>/dev/null") ==
               "null-sink";
      }))
    return {};
  return address;
}

class PulseSoundOutput : public ::testing::TestWithParam<std::string (*)(Servers&)> {};

TEST_P(PulseSoundOutput, PlaysTheChimeOutBeforeItReturns) {
  Servers servers;
  const std::string address = GetParam()(servers);
  ASSERT_FALSE(address.empty())
      << "the sound server didn't start, or its sink never became the default";
  auto output = make_pulse_sound_output("Tovalo test", address);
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

INSTANTIATE_TEST_SUITE_P(Servers, PulseSoundOutput,
                         ::testing::Values(&start_pulseaudio, &start_pipewire),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "PulseAudio" : "PipeWire");
                         });

TEST(PulseSoundOutputFailures, NoServerIsAClearFailureAndAMuteServerOneWithinItsBound) {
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
  // Its own bound is 5 s a step; a busy machine may add to that, a hang would never end.
  EXPECT_LT(Clock::now() - began, testing::kStateWait);
}

}  // namespace
}  // namespace tovalo::platform
