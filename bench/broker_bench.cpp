// Load client for the broker on loopback, with the server in this process on the runtime's
// workers: /health throughput and the permission round trip (POST accepted -> event ->
// decision -> reply written), with 1 and with 200 requests pending, and memory per pending
// request. Bounded in count, so it ends in seconds.

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.hpp"
#include "broker/hook_input.hpp"
#include "broker/request.hpp"
#include "broker/server.hpp"
#include "broker/tool_call.hpp"

using namespace tovalo;
using namespace tovalo::broker;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kToken(64, 'a');

int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, n);
  return out;
}

// One request on a fresh connection; microseconds until the reply is complete.
double round_trip(uint16_t port, const std::string& request, bool* ok) {
  auto t0 = Clock::now();
  int fd = connect_to(port);
  if (fd < 0) {
    *ok = false;
    return 0;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply = read_to_end(fd);
  ::close(fd);
  *ok = reply.starts_with("HTTP/1.1 200 OK");
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void print(const char* what, std::vector<double> us, double seconds) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * us.size()))]; };
  std::printf("%-44s n=%zu  median %.0f us  p99 %.0f us  (%.0f req/s)\n", what, us.size(), at(0.5),
              at(0.99), us.size() / seconds);
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Bytes the allocator has handed out and not had back: live memory, without what freed blocks
// keep resident.
long heap_kib() { return long(::mallinfo2().uordblks / 1024); }

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A hook message whose tool_input has `members` members.
std::string wide_body(int members) {
  std::string input = "{";
  for (int i = 0; i < members; ++i)
    input += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  input += "\"command\":\"make\"}";
  return R"({"session_id":"s","tool_name":"Bash","cwd":"/w","tool_input":)" + input + "}";
}

// The head reader fed a 16 KB head at once and one byte per read: one long header line, and
// the empty lines that may stand before the request line (each a line end of its own).
void head_trickle(const char* what, const std::string& head) {
  auto feed = [&](size_t piece) {
    auto t0 = Clock::now();
    RequestReader reader;
    auto p = RequestReader::Progress::more;
    for (size_t at = 0; at < head.size() && p == RequestReader::Progress::more; at += piece)
      p = reader.feed(std::string_view(head).substr(at, piece));
    if (p != RequestReader::Progress::done) std::printf("  head not read\n");
    return ms_since(t0);
  };
  double whole = feed(head.size()), trickled = feed(1);
  std::printf("%-44s at once %.3f ms  byte by byte %.3f ms  (%.0fx)\n", what, whole, trickled,
              trickled / whole);
}

}  // namespace

int main() {
#ifndef NDEBUG
  std::printf("warning: not an optimised build; the figures mean little\n");
#endif
  // Both ends of 2,200 waiting connections live in this process.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 5000) {
    std::printf("needs 5000 open files, the limit is %llu\n",
                static_cast<unsigned long long>(files.rlim_cur));
    return 1;
  }

  auto broker = std::make_shared<Broker>(kToken);
  std::atomic<bool> answer{true};
  BrokerEvents events;
  // The "page" answers at once, except while requests are meant to stay pending.
  events.permission = [&](const PendingPermission& p) {
    if (answer) broker->resolve_request(p.id, PermissionDecision::allow);
  };
  events.permission_cancel = [](const std::string&) {};
  events.notice = [](const std::string&, const std::string&) {};
  ServerOptions options;
  options.port = 0;
  options.drain_time = std::chrono::milliseconds(200);
  // Room for the 2,200 requests left waiting below; the program serves 256 at once.
  options.max_connections = 2500;
  auto server = *BrokerServer::bind(Runtime::get().executor(), broker, events, options);
  server->start();
  const uint16_t port = server->port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string health = "GET /health HTTP/1.1\r\n" + host + "\r\n";
  const std::string body =
      R"({"session_id":"s","tool_name":"Bash","tool_input":{"command":"git status"},"cwd":"/w",)"
      R"("permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"git status"}],"behavior":"allow","destination":"localSettings"}]})";
  const std::string permission =
      "POST /claude/permission HTTP/1.1\r\n" + host + "Authorization: Bearer " + kToken +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;

  // /health: 8 clients, 2500 requests each, one connection per request.
  {
    constexpr int kClients = 8, kEach = 2500;
    std::vector<std::vector<double>> lat(kClients);
    std::atomic<int> failures{0};
    auto t0 = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (int i = 0; i < kEach; ++i) {
          bool ok;
          lat[c].push_back(round_trip(port, health, &ok));
          if (!ok) ++failures;
        }
      });
    for (auto& t : clients) t.join();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    print("/health, 8 clients", all, s);
    if (failures) std::printf("  failures: %d\n", failures.load());
  }

  // tool_input with 150,000 members: the parse the permission flow does, then round trips of
  // such bodies, 8 at once, with /health asked beside them.
  {
    const std::string wide = wide_body(150000);
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
      auto t0 = Clock::now();
      bool ok = parse_hook_input(wide) && parse_tool_call(wide);
      ms.push_back(ms_since(t0));
      if (!ok) std::printf("  the wide body did not parse\n");
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s %.1f MB  median %.0f ms  max %.0f ms\n", "parse, 150,000 members",
                wide.size() / 1e6, ms[2], ms[4]);
    const std::string request =
        "POST /claude/permission HTTP/1.1\r\n" + host + "Authorization: Bearer " + kToken +
        "\r\nContent-Length: " + std::to_string(wide.size()) + "\r\n\r\n" + wide;
    std::atomic<bool> done{false};
    std::vector<double> health_us;
    std::thread asker([&] {
      while (!done) {
        bool ok;
        health_us.push_back(round_trip(port, health, &ok));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto t0 = Clock::now();
    std::vector<std::thread> wide_clients;
    std::atomic<int> wide_failures{0};
    for (int c = 0; c < 8; ++c)
      wide_clients.emplace_back([&] {
        bool ok;
        round_trip(port, request, &ok);
        if (!ok) ++wide_failures;
      });
    for (auto& t : wide_clients) t.join();
    double wide_ms = ms_since(t0);
    done = true;
    asker.join();
    std::sort(health_us.begin(), health_us.end());
    std::printf("%-44s all 8 answered in %.0f ms; /health beside them n=%zu max %.0f us\n",
                "8 such bodies at once", wide_ms, health_us.size(),
                health_us.empty() ? 0.0 : health_us.back());
    if (wide_failures) std::printf("  failures: %d\n", wide_failures.load());
  }
  head_trickle("16 KB head",
               "GET /health HTTP/1.1\r\nX-Pad: " + std::string(16300, 'a') + "\r\n\r\n");
  std::string empty_lines;
  for (int i = 0; i < 8150; ++i) empty_lines += "\r\n";
  head_trickle("16 KB head, empty lines first", empty_lines + "GET /health HTTP/1.1\r\n\r\n");

  auto permission_round_trips = [&](const char* what) {
    std::vector<double> lat;
    auto t0 = Clock::now();
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
      bool ok;
      lat.push_back(round_trip(port, permission, &ok));
      failures += !ok;
    }
    print(what, lat, std::chrono::duration<double>(Clock::now() - t0).count());
    if (failures) std::printf("  failures: %d\n", failures);
  };
  permission_round_trips("permission round trip, 1 pending");

  // Opens n permission requests nobody answers; false when they are not all pending in 10 s.
  std::vector<int> waiting;
  auto leave_waiting = [&](int n) {
    answer = false;
    for (int i = 0; i < n; ++i) {
      int fd = connect_to(port);
      if (fd < 0) return false;
      ::send(fd, permission.data(), permission.size(), MSG_NOSIGNAL);
      waiting.push_back(fd);
    }
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (broker->pending_count() < waiting.size()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    answer = true;
    return true;
  };

  // 200 requests left waiting, then the same round trips beside them.
  if (!leave_waiting(200)) {
    std::printf("200 requests did not all become pending\n");
    return 1;
  }
  permission_round_trips("permission round trip, 200 pending");

  // Memory: 2000 more pending requests.
  long base = rss_kib(), heap_base = heap_kib();
  if (!leave_waiting(2000)) {
    std::printf("2000 requests did not all become pending\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  long after = rss_kib(), heap_after = heap_kib();
  std::printf(
      "memory per pending request: %.1f KiB resident, %.1f KiB live heap (over 2000; RSS "
      "%ld -> %ld KiB)\n",
      double(after - base) / 2000, double(heap_after - heap_base) / 2000, base, after);
  for (int fd : waiting) ::close(fd);
  server->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}
