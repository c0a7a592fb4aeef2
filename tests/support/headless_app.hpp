#pragma once
// A real App on the headless backend, its event loop running on a thread of the test's own
// (the "main thread" of the app), and helpers to play pages against it.

#include <brotli/encode.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eventually.hpp"
#include "framework/app.hpp"
#include "framework/headless.hpp"

namespace tovalo::testing {

// A Brotli-compressed asset whose bytes live as long as the returned holder.
struct OwnedAsset {
  std::string path;
  std::string packed;
  uint32_t size = 0;
};

inline OwnedAsset pack_asset(std::string path, const std::string& body) {
  size_t size = BrotliEncoderMaxCompressedSize(body.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        body.size(), reinterpret_cast<const uint8_t*>(body.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return {std::move(path), std::move(out), static_cast<uint32_t>(body.size())};
}

inline framework::Asset as_asset(const OwnedAsset& owned) {
  return {owned.path,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(owned.packed.data()),
                                   owned.packed.size()),
          owned.size};
}

class HeadlessApp {
 public:
  using Configure = std::function<void(framework::Builder&)>;

  explicit HeadlessApp(framework::Context context, Configure configure = {},
                       framework::RunEventHandler on_event = {}) {
    auto backend = std::make_unique<framework::headless::HeadlessBackend>();
    backend_ = backend.get();
    std::promise<void> started;
    auto ready = started.get_future();
    // The builder and the loop share one thread, as they do in the program.
    thread_ = std::thread([this, backend = std::move(backend), context = std::move(context),
                           configure = std::move(configure), on_event = std::move(on_event),
                           &started]() mutable {
      framework::Builder builder;
      if (configure) configure(builder);
      auto app = builder.build(std::move(context), std::move(backend));
      if (!app) {
        build_error_ = app.error();
        started.set_value();
        return;
      }
      app_.emplace(*app);
      exit_code_ =
          framework::run_until_exit(*app_, [&, on_event](framework::App& a, framework::RunEvent e) {
            if (e == framework::RunEvent::Ready) started.set_value();
            if (on_event) on_event(a, e);
          });
    });
    ready.wait();
  }

  ~HeadlessApp() { stop(); }

  void stop() {
    if (app_ && thread_.joinable()) app_->exit(0);
    if (thread_.joinable()) thread_.join();
  }

  framework::App& app() { return *app_; }
  framework::headless::HeadlessBackend& backend() { return *backend_; }
  const std::string& build_error() const { return build_error_; }
  int exit_code() const { return exit_code_; }
  bool built() const { return app_.has_value(); }

  // Waits until every post made so far has run on the app's main thread.
  void drain() {
    std::promise<void> done;
    backend_->post([&] { done.set_value(); });
    done.get_future().wait();
  }

  // Plays a page call and waits for the reply.
  framework::Result<framework::Json> call(std::string_view label, std::string cmd,
                                          framework::Json args = framework::Json::object(),
                                          std::optional<framework::PageOrigin> origin = {}) {
    auto id = backend_->find(label);
    if (!id) return framework::fail("no window " + std::string(label));
    const std::string name = cmd;
    auto reply = backend_->page_call(*id, std::move(cmd), std::move(args), std::move(origin));
    if (reply.wait_for(kStateWait) != std::future_status::ready)
      return framework::fail("no reply to " + name + " within " +
                             std::to_string(kStateWait.count()) + " s");
    return reply.get();
  }

  // Subscribes a page to an event, as its bridge would.
  framework::Status listen(std::string_view label, const std::string& event) {
    auto id = call(label, "plugin:event.listen",
                   {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    if (!id) return framework::fail(id.error());
    return {};
  }

  // The payloads of one event delivered to a page so far, oldest first.
  std::vector<framework::Json> delivered(std::string_view label, std::string_view event) {
    drain();
    std::vector<framework::Json> out;
    if (auto id = backend_->find(label))
      for (const auto& d : backend_->deliveries(*id))
        if (d.event == event) out.push_back(d.payload);
    return out;
  }

 private:
  framework::headless::HeadlessBackend* backend_ = nullptr;
  std::optional<framework::App> app_;
  std::thread thread_;
  std::string build_error_;
  int exit_code_ = -1;
};

}  // namespace tovalo::testing
