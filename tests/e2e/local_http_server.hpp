#pragma once
// A tiny HTTP server on 127.0.0.1 that answers every request with one page and counts the
// requests: a foreign origin for the tests to point the web view at.

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string page);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_.load(); }

 private:
  void serve();

  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e
