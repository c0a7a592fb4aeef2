/*
 * Plays the browser's part in a sign-in over plain loopback sockets. An address elsewhere is only
 * recorded as a consent; a loopback one is fetched on a new thread, which follows the redirect to
 * the consent page, asks the script for an answer and takes it to redirect_uri with the cookie
 * from the start. mutex_ guards the script, the settings, the records and the thread list. The
 * script runs with it held, so it must not call back into this object.
 */
#include "fake_sign_in_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/form.hpp"

extern char** environ;

namespace tovalo::testing {

namespace {

// GET <url> (http://127.0.0.1:<port><path>[?query]) with extra header lines; the whole answer.
std::string get(const std::string& url, const std::string& headers = "") {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {};
  std::string rest = url.substr(prefix.size());
  auto slash = rest.find('/');
  int port = std::stoi(rest.substr(0, slash));
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n" + headers + "\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    // No length is read: the answer ends when the server closes the connection.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  }
  ::close(fd);
  return answer;
}

// The value of a header line of an answer's head; "" when absent.
std::string header_of(const std::string& answer, const std::string& name) {
  auto end = answer.find("\r\n\r\n");
  std::string head = answer.substr(0, end);
  // The leading line break keeps the name from matching inside another header. Case must match,
  // and the 4 added below covers that break, the colon and the space.
  auto at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

Consent parse_consent(const std::string& url) {
  Consent consent{url, {}};
  auto q = url.find('?');
  if (q == std::string::npos) return consent;
  std::string query = url.substr(q + 1);
  size_t start = 0;
  // "a=1&b" gives a with "1" and b with an empty value. The <= lets an empty last piece through as
  // a pair too. A part that doesn't decode is kept as "?".
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(start, end - start);
    auto eq = piece.find('=');
    consent.pairs.emplace_back(
        http::form_decode(piece.substr(0, eq)).value_or("?"),
        eq == std::string::npos ? "" : http::form_decode(piece.substr(eq + 1)).value_or("?"));
    start = end + 1;
  }
  return consent;
}

// A process whose command line holds the address, as a browser's does; 0 when it can't start.
pid_t spawn_shown(const std::string& url) {
  // After -c and the script, the shell takes the next words as $0 and $1. The script uses neither;
  // they only show in the command line. It loops until killed.
  std::string sh = "/bin/sh", c = "-c", script = "while :; do sleep 1; done", name = "fake-browser";
  std::string arg = url;
  char* argv[] = {sh.data(), c.data(), script.data(), name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

}  // namespace

std::string Consent::value(const std::string& name) const {
  for (const auto& [n, v] : pairs)
    if (n == name) return v;
  return {};
}

FakeSignInBrowser::~FakeSignInBrowser() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock, since they take it to record what they saw.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

tl::expected<void, std::string> FakeSignInBrowser::open_in_browser(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (url.rfind("http://127.0.0.1:", 0) != 0) {
    opened_.push_back(parse_consent(url));
    return {};
  }
  // Started before the call returns, so the process can be found during the whole start-up pause.
  pid_t shown = show_process_ ? spawn_shown(url) : 0;
  threads_.emplace_back([this, url, shown, pause = start_up_] {
    std::this_thread::sleep_for(pause);
    // The start address sends the browser on to the consent page, with a cookie.
    std::string start = get(url);
    std::string location = header_of(start, "Location");
    std::string cookie = header_of(start, "Set-Cookie");
    // Only the name and value go back: "s=1; Path=/" becomes "s=1".
    cookie = cookie.substr(0, cookie.find(';'));
    Consent consent = parse_consent(location.empty() ? url : location);
    std::optional<std::string> answer;
    {
      std::lock_guard lock(mutex_);
      opened_.push_back(consent);
      // With no redirect, the first answer is the final page and the script isn't asked.
      if (location.empty()) pages_.push_back(start);
      answer = script_ && !location.empty() ? script_(consent) : std::nullopt;
    }
    if (answer) {
      // Fetched without the lock, so opened() and pages() can be read while the server is still
      // answering.
      std::string page = get(consent.value("redirect_uri") + "?" + *answer,
                             cookie.empty() ? "" : "Cookie: " + cookie + "\r\n");
      std::lock_guard lock(mutex_);
      pages_.push_back(page);
    }
    // The check matters: kill with pid 0 would signal the test's own process group. The waitpid
    // keeps the killed shell from staying behind as a zombie.
    if (shown > 0) {
      ::kill(shown, SIGKILL);
      ::waitpid(shown, nullptr, 0);
    }
  });
  return {};
}

void FakeSignInBrowser::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void FakeSignInBrowser::show_in_process_list(std::chrono::milliseconds start_up) {
  std::lock_guard lock(mutex_);
  show_process_ = true;
  start_up_ = start_up;
}

std::vector<Consent> FakeSignInBrowser::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> FakeSignInBrowser::pages() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

}  // namespace tovalo::testing
