// The watchers at rest and on a track change, on a private session bus of their own: the CPU
// of their threads while one player plays and nothing changes, and the time from a player's
// track change to the change callback that queues nubo:media.
//
//   watchers_bench [seconds at rest, default 60] [track changes, default 100]

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>

#include "media/watcher.hpp"
#include "notify/watcher.hpp"
#include "platform/linux/gio_mpris.hpp"
#include "platform/linux/gio_notifications.hpp"
#include "platform/linux/monotonic_clock.hpp"
#include "test_player.hpp"

namespace {

using namespace std::chrono;
using namespace tovalo;

// CPU time of every thread of this process with the name, in seconds, from the scheduler's
// nanosecond account (the tick-based user and system times are too coarse for a thread that
// runs a few microseconds at a time).
double thread_cpu(const std::string& name) {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long on_cpu_ns = 0;
    schedstat >> on_cpu_ns;
    total += double(on_cpu_ns) / 1e9;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int rest_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  int changes = argc > 2 ? std::atoi(argv[2]) : 100;

  const auto& bus = testing::session_bus();
  testing::TestPlayer player(bus.address(), "bench", "bench-player");
  player.play({"Track 0", "Artist", ""});

  std::mutex mutex;
  std::condition_variable changed;
  std::string last_title;
  steady_clock::time_point last_seen;
  auto media = media::start_media_watcher(
      [&](const std::optional<media::MediaSnapshot>& s) {
        auto now = steady_clock::now();
        std::lock_guard lock(mutex);
        last_title = s ? s->title : "";
        last_seen = now;
        changed.notify_all();
      },
      []() -> tl::expected<std::shared_ptr<platform::MediaSessionManager>, platform::OsError> {
        auto s = platform::GioMprisSessions::request();
        if (!s) return tl::unexpected(s.error());
        return *s;
      });
  media::set_ignored_players(media, {});
  notify::start_notification_watcher(
      [](notify::NotifyEvent) {},
      []() -> tl::expected<std::shared_ptr<platform::UserNotificationListener>, platform::OsError> {
        auto l = platform::GioNotificationListener::current();
        if (!l) return tl::unexpected(l.error());
        return *l;
      },
      std::make_shared<platform::MonotonicClock>());

  auto wait_title = [&](const std::string& title) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(10), [&] { return last_title == title; });
  };
  if (!wait_title("Track 0")) {
    fmt::print(stderr, "the watcher never saw the player\n");
    return 1;
  }
  std::this_thread::sleep_for(seconds(2));

  const char* kThreads[] = {"tovalo-media", "tovalo-notify", "tovalo-dbus", "gdbus"};
  std::vector<double> before;
  for (auto* t : kThreads) before.push_back(thread_cpu(t));
  auto start = steady_clock::now();
  std::this_thread::sleep_for(seconds(rest_seconds));
  double wall = duration<double>(steady_clock::now() - start).count();
  fmt::print("at rest for {:.1f} s, one player playing:\n", wall);
  double watchers = 0;
  for (size_t i = 0; i < std::size(kThreads); ++i) {
    double used = thread_cpu(kThreads[i]) - before[i];
    if (i < 2) watchers += used;
    fmt::print("  {:<14} {:.4f} s  {:.3f} % of one core\n", kThreads[i], used, 100 * used / wall);
  }
  fmt::print("  tovalo-media + tovalo-notify: {:.3f} % of one core\n", 100 * watchers / wall);

  std::vector<double> latencies;
  for (int i = 1; i <= changes; ++i) {
    std::string title = fmt::format("Track {}", i);
    auto sent = steady_clock::now();
    player.play({title, "Artist", ""});
    if (!wait_title(title)) {
      fmt::print(stderr, "no change seen for {}\n", title);
      return 1;
    }
    {
      std::lock_guard lock(mutex);
      latencies.push_back(duration<double, std::milli>(last_seen - sent).count());
    }
    std::this_thread::sleep_for(milliseconds(30));
  }
  std::sort(latencies.begin(), latencies.end());
  fmt::print(
      "track change to change callback over {} changes: median {:.2f} ms, p90 {:.2f} ms, "
      "max {:.2f} ms\n",
      latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10],
      latencies.back());
  std::fflush(stdout);
  // The watcher threads run for the life of the process: no destructors, only the bus goes.
  kill(bus.pid(), SIGTERM);
  std::_Exit(0);
}
