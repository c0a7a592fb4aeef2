#pragma once
// Runs a real App with the GTK backend on this thread while a scenario drives it from another:
// the pages are small test documents in an asset table built here, and they report what they
// saw by calling the "report" command. Every wait has a time limit, so a broken page fails its
// test instead of hanging the run.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace e2e {

using namespace std::chrono_literals;

// How long a scenario waits for a state the page or the desktop brings about: long enough for a
// busy machine; a passing scenario never waits it out.
inline constexpr std::chrono::seconds kStateWait{60};
using framework::App;
using framework::Json;

struct Page {
  std::string path;  // "/index.html"
  std::string body;
};

struct Options {
  std::string identifier = "com.tovalo.e2etest";
  std::string version = "9.8.7";
  // Directives before the script-src the framework adds.
  std::string csp =
      "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' data: https: "
      "http://asset.localhost; style-src 'self' 'unsafe-inline'";
  std::vector<framework::WindowDefinition> windows;  // made when the app starts
  std::map<std::string, std::vector<std::string>> page_hashes;
};

// A plain window showing a page: decorated, focusable, visible, 400 × 300.
framework::WindowDefinition window(std::string label, std::string url);

// The "'sha256-…'" source of a script text, as a policy lists it.
std::string script_hash(const std::string& text);

// Where screenshots go (the test binary's first argument).
std::filesystem::path artifacts_dir();
void set_artifacts_dir(std::filesystem::path dir);

class Session {
 public:
  explicit Session(App app) : app_(std::move(app)) {}
  App& app() { return app_; }

  // The value a page reported under key, waiting for it at most limit (or until a page reports
  // "error").
  std::optional<Json> wait_report(const std::string& key,
                                  std::chrono::milliseconds limit = kStateWait);
  bool has_report(const std::string& key);
  // Polls pred (from this thread) until it holds or limit passes.
  bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = kStateWait);
  bool cancelled();

  // Harness side (main thread and watchdog).
  void add_report(const std::string& key, Json value);
  void cancel();

 private:
  App app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Json> reports_;
  bool cancelled_ = false;
};

class Harness {
 public:
  using Command = std::function<void(App&, framework::CommandRequest&)>;

  explicit Harness(std::vector<Page> pages, Options options = {});

  // A command the pages may call; it runs on the main thread.
  void command(std::string name, Command handler);

  // Builds the app, runs its loop on this thread and the scenario on another, and returns when
  // the scenario has returned (the app then exits 0) or the limit passed (the test fails).
  void run(const std::function<void(Session&)>& scenario,
           std::chrono::seconds limit = 5 * kStateWait);

 private:
  std::vector<Page> pages_;
  Options options_;
  std::map<std::string, Command> commands_;
};

}  // namespace e2e
