#include "fake_sign_in_browser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/form.hpp"

namespace tovalo::testing {

namespace {

// GET http://127.0.0.1:<port><path>?<query>; the whole answer.
std::string get(const std::string& redirect_uri, const std::string& query) {
  const std::string prefix = "http://127.0.0.1:";
  if (redirect_uri.rfind(prefix, 0) != 0) return {};
  std::string rest = redirect_uri.substr(prefix.size());
  auto slash = rest.find('/');
  int port = std::stoi(rest.substr(0, slash));
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + path + "?" + query +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  }
  ::close(fd);
  return answer;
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
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

tl::expected<void, std::string> FakeSignInBrowser::open_in_browser(const std::string& url) {
  Consent consent{url, {}};
  auto q = url.find('?');
  if (q != std::string::npos) {
    std::string query = url.substr(q + 1);
    size_t start = 0;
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
  }
  std::lock_guard lock(mutex_);
  opened_.push_back(consent);
  auto answer = script_ ? script_(consent) : std::nullopt;
  if (answer) {
    threads_.emplace_back([this, redirect = consent.value("redirect_uri"), query = *answer] {
      std::string page = get(redirect, query);
      std::lock_guard lock(mutex_);
      pages_.push_back(page);
    });
  }
  return {};
}

void FakeSignInBrowser::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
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
