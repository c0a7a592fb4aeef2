/*
 * Serves small pages in a real app and hands what they report to a scenario on another thread.
 * Harness::run packs the pages into an asset table, builds the app and runs its loop on the
 * calling thread; at Ready it starts the scenario's thread and a watchdog. Calls to "report" land
 * in the Session, whose condition variable wakes the scenario's waits; other names go to the
 * handlers given to command, which must be added before run because the map is read without a
 * lock. The loop ends when the scenario returns or the limit passes, and both threads are then
 * joined.
 */
#include "harness.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <deque>
#include <thread>

#include "framework/backend.hpp"
#include "framework/gtk.hpp"

namespace e2e {

namespace {

std::filesystem::path g_artifacts = std::filesystem::temp_directory_path();

std::vector<uint8_t> brotli(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<uint8_t> out(size);
  // size goes in as the room in out and comes back as the number of bytes written, to which the
  // resize below trims the buffer.
  const bool ok = BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  if (!ok) throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

framework::GrantTable test_grants() {
  framework::GrantTable grants;
  for (const char* key : {"core:event:allow-listen", "core:event:allow-unlisten",
                          "core:app:allow-version", "core:window:allow-inner-size"})
    grants[key] = framework::Grant{{"test*", "bar"}, true};
  return grants;
}

}  // namespace

framework::WindowDefinition window(std::string label, std::string url) {
  framework::WindowDefinition d;
  d.label = std::move(label);
  d.url = std::move(url);
  d.width = 400;
  d.height = 300;
  d.title = "Tovalo test " + d.label;
  return d;
}

std::string script_hash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char b64[64] = {};
  // The 32 bytes of a SHA-256 digest make 44 base64 characters, so b64 has room for them and the
  // closing NUL; n leaves the NUL out.
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::filesystem::path artifacts_dir() { return g_artifacts; }
void set_artifacts_dir(std::filesystem::path dir) { g_artifacts = std::move(dir); }

// ---- Session ----

std::optional<Json> Session::wait_report(const std::string& key, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A page that failed reports "error" instead: no use waiting for the rest of the limit.
  changed_.wait_for(lock, limit, [&] {
    return cancelled_ || reports_.count(key) > 0 || reports_.count("error") > 0;
  });
  // Looked up however the wait ended, so a value already there is returned even after a cancel or
  // an error. Reports aren't used up: a second wait for the key returns at once.
  auto it = reports_.find(key);
  if (it == reports_.end()) return std::nullopt;
  return it->second;
}

bool Session::has_report(const std::string& key) {
  std::lock_guard lock(mutex_);
  return reports_.count(key) > 0;
}

bool Session::eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Called with the mutex free, since pred may itself call has_report or wait_report, which lock
    // it. It runs at least once, even with a limit of 0.
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    if (cancelled_ || std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_for(lock, 20ms, [&] { return cancelled_; });
  }
}

bool Session::cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void Session::add_report(const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  reports_[key] = std::move(value);
  changed_.notify_all();
}

void Session::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

// ---- Harness ----

Harness::Harness(std::vector<Page> pages, Options options)
    : pages_(std::move(pages)), options_(std::move(options)) {}

void Harness::command(std::string name, Command handler) {
  commands_[std::move(name)] = std::move(handler);
}

void Harness::run(const std::function<void(Session&)>& scenario, std::chrono::seconds limit) {
  // The table's views point here; it outlives the app, which is made and dropped below.
  std::deque<std::string> paths;
  // push_back on a deque leaves earlier elements where they are; a vector could move a short path,
  // whose characters may lie inside the string object, from under its view.
  std::deque<std::vector<uint8_t>> stored;

  framework::Context context;
  context.identity = {"Tovalo", options_.version, options_.identifier};
  context.windows = options_.windows;
  context.content_security_policy = options_.csp;
  context.grants = test_grants();
  for (const auto& script : framework::injected_scripts())
    context.assets.global_script_hashes.push_back(script_hash(script));
  context.assets.page_hashes = options_.page_hashes;
  for (const auto& page : pages_) {
    paths.push_back(page.path);
    stored.push_back(brotli(page.body));
    context.assets.assets.push_back(
        {paths.back(), stored.back(), static_cast<uint32_t>(page.body.size())});
  }

  // Empty until the app exists, because a Session holds the App. The handler takes the pointer by
  // reference and finds it filled, as it is assigned before the loop starts.
  std::shared_ptr<Session> session;
  framework::Builder builder;
  builder.invoke_handler([&](App& app, framework::CommandRequest& request) {
    if (request.name == "report") {
      const Json& args = request.args;
      // A report without a text key is dropped but still answered; one without a value is stored
      // as null.
      if (args.contains("key") && args["key"].is_string())
        session->add_report(args["key"].get<std::string>(), args.value("value", Json()));
      request.reply.ok(nullptr);
      return true;
    }
    auto it = commands_.find(request.name);
    if (it == commands_.end()) return false;
    it->second(app, request);
    return true;
  });
  auto app = builder.build(std::move(context), framework::gtk::make_backend());
  ASSERT_TRUE(app) << app.error();
  session = std::make_shared<Session>(*app);

  std::thread driver;
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog;

  const int code = framework::run_until_exit(*app, [&](App& running, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    driver = std::thread([&, running]() mutable {
      scenario(*session);
      {
        std::lock_guard lock(done_mutex);
        done = true;
      }
      done_changed.notify_all();
      running.exit(0);
    });
    watchdog = std::thread([&, running]() mutable {
      std::unique_lock lock(done_mutex);
      // Wakes early once the scenario is done. Otherwise cancel releases the scenario's waits and
      // exit ends the loop with 124, which the check on code also reports.
      if (done_changed.wait_for(lock, limit, [&] { return done; })) return;
      ADD_FAILURE() << "the scenario did not finish within " << limit.count() << " s";
      session->cancel();
      running.exit(124);
    });
  });
  session->cancel();  // anything still waiting gives up now
  if (driver.joinable()) driver.join();
  {
    std::lock_guard lock(done_mutex);
    done = true;
  }
  done_changed.notify_all();
  if (watchdog.joinable()) watchdog.join();
  EXPECT_EQ(code, 0) << "the app's exit code";
}

}  // namespace e2e
