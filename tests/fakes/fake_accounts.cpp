// Canned answers of Google's and OpenAI's services on loopback ports, for the e2e tests and for
// trying a build whose origins point here by hand:
//   fake_accounts [google-port [openai-sign-in-port openai-api-port]]
// (the Google port defaults to 8765; OpenAI is served only when its two ports are given), then
// configure the build with the origins it prints. One line per request of interest goes to
// standard output; tokens are the fake's own.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_answers.hpp"
#include "net/form.hpp"

using tovalo::testing::FakeHttpServer;

namespace tovalo::fakes {

std::string form_value(const std::string& form, const std::string& name) {
  size_t start = 0;
  while (start <= form.size()) {
    size_t end = form.find('&', start);
    if (end == std::string::npos) end = form.size();
    std::string piece = form.substr(start, end - start);
    auto eq = piece.find('=');
    if (http::form_decode(piece.substr(0, eq)).value_or("") == name)
      return eq == std::string::npos ? "" : http::form_decode(piece.substr(eq + 1)).value_or("");
    start = end + 1;
  }
  return {};
}

void log_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace tovalo::fakes

int main(int argc, char** argv) {
  using namespace tovalo::fakes;
  auto port = [&](int i, uint16_t fallback) {
    return argc > i ? static_cast<uint16_t>(std::stoi(argv[i])) : fallback;
  };
  // Signals are taken by sigwait below, on this thread only.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::unique_ptr<FakeHttpServer>> servers;
  servers.push_back(std::make_unique<FakeHttpServer>(port(1, 8765)));
  serve_google(*servers.back());
  std::string google = servers.back()->origin();
  std::string settings =
      "-DTOVALO_GOOGLE_ACCOUNTS_ORIGIN=" + google + " -DTOVALO_GOOGLE_OAUTH_ORIGIN=" + google +
      " -DTOVALO_GOOGLE_API_ORIGIN=" + google + " -DTOVALO_GOOGLE_CLIENT_ID=fake-client";
  if (argc > 3) {
    servers.push_back(std::make_unique<FakeHttpServer>(port(2, 0)));
    serve_openai_sign_in(*servers.back());
    settings += " -DTOVALO_OPENAI_AUTH_ORIGIN=" + servers.back()->origin();
    servers.push_back(std::make_unique<FakeHttpServer>(port(3, 0)));
    serve_openai_api(*servers.back());
    settings += " -DTOVALO_OPENAI_API_ORIGIN=" + servers.back()->origin();
  }
  log_line("fake accounts on " + google + "; configure with\n  " + settings);

  // A held answer that the program drops (Stop) closes its connection: one line each.
  std::atomic<bool> ending{false};
  std::thread closes;
  if (servers.size() > 2)
    closes = std::thread([&ending, &api = *servers[2]] {
      size_t seen = 0;
      while (!ending.load()) {
        for (size_t now = api.peer_closes(); seen < now; ++seen)
          log_line("openai held answer closed by the client");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

  int sig = 0;
  sigwait(&set, &sig);
  ending = true;
  if (closes.joinable()) closes.join();
  return 0;
}
