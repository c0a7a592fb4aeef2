#pragma once
// The shell on the headless framework: the desktop services as doubles, the bar window with a
// page that listens for the nubo events and has announced itself, and a temporary home.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bar/hit_state.hpp"
#include "broker/broker.hpp"
#include "events/outbox.hpp"
#include "framework/clipboard.hpp"
#include "framework/headless_services.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "shell/shortcut.hpp"

namespace tovalo::testing {

inline framework::Context shell_context() { return nubo_context("test.tovalo.shell"); }

struct Event {
  std::string name;
  framework::Json payload;
};

class ShellHost : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("tovalo-shell-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);

    host_ = std::make_unique<HeadlessApp>(shell_context(), [this](framework::Builder& b) {
      auto autostart = std::make_unique<framework::headless::HeadlessAutostart>();
      auto shortcuts = std::make_unique<framework::headless::HeadlessShortcuts>(on_shortcut);
      auto tray = std::make_unique<framework::headless::HeadlessTray>();
      autostart_ = autostart.get();
      shortcuts_ = shortcuts.get();
      tray_ = tray.get();
      b.service(std::move(autostart));
      b.service(std::move(shortcuts));
      b.service(std::make_unique<framework::Clipboard>());
      b.service(std::move(tray));
      b.manage(std::make_shared<HitState>());
      b.manage(std::make_shared<Outbox>());
      b.manage(std::make_shared<broker::Broker>(std::string(64, 'a')));
    });
    ASSERT_TRUE(host_->built()) << host_->build_error();
    nubo_ = *host_->backend().find("nubo");
    uint64_t handler = 1;
    for (const char* name : {"nubo:notification", "nubo:permission", "nubo:summon", "nubo:ask"})
      ASSERT_TRUE(
          host_->call("nubo", "plugin:event.listen",
                      {{"event", name}, {"target", {{"kind", "Any"}}}, {"handler", handler++}}));
    app().state<Outbox>().flush(app());
  }

  void TearDown() override {
    host_.reset();
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    std::filesystem::remove_all(home_);
  }

  framework::App& app() { return host_->app(); }

  // What reached the page so far, oldest first.
  std::vector<Event> events() {
    host_->drain();
    std::vector<Event> out;
    for (const auto& d : host_->backend().deliveries(nubo_)) out.push_back({d.event, d.payload});
    return out;
  }
  // The titles and bodies of the program notices that reached the page.
  std::vector<std::pair<std::string, std::string>> notices() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : events())
      if (e.name == "nubo:notification" && e.payload["app"] == "Tovalo")
        out.emplace_back(e.payload["title"], e.payload["body"]);
    return out;
  }
  framework::headless::WindowRecord bar() { return *host_->backend().record(nubo_); }

  // Runs fn on the app's main thread, as the framework runs the setup step and the tray.
  template <class F>
  void on_main(F&& fn) {
    ASSERT_TRUE(app().call_on_main(std::forward<F>(fn)));
  }

  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  std::unique_ptr<HeadlessApp> host_;
  framework::WindowId nubo_ = 0;
  framework::headless::HeadlessAutostart* autostart_ = nullptr;
  framework::headless::HeadlessShortcuts* shortcuts_ = nullptr;
  framework::headless::HeadlessTray* tray_ = nullptr;
};

}  // namespace tovalo::testing
