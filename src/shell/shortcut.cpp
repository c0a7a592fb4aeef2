#include "shell/shortcut.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "accounts/status.hpp"
#include "bar/window.hpp"
#include "base/report.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"

namespace tovalo {

namespace {

void report(std::string_view line) { base::report(line); }

void report_not_set(const framework::App& app, const std::string& text, bool ask,
                    const std::string& error) {
  auto purpose = shortcut_purpose(ask);
  report(fmt::format("can't use {} to {}: {}", text, purpose, error));
  post_notice(app, "Shortcut not set",
              fmt::format("{} is already used by another app, so it can't {}. Pick another "
                          "in Tovalo's Settings.",
                          text, purpose));
}

// Keys there are bound in the desktop's settings to a later start with an option: the texts
// can't be used, which the user hears once, with where to go instead.
void tell_handover_once(const framework::App& app, ShortcutRegistry& reg) {
  if (reg.handover_told) return;
  reg.handover_told = true;
  report(
      "can't use the shortcuts: this desktop lets no app take keys; bind keys to \"tovalo "
      "--open\" and \"tovalo --chatgpt\" in its keyboard settings");
  post_notice(app, "Shortcut not set",
              "This desktop doesn't let apps take keyboard shortcuts. Add them in the desktop's "
              "own keyboard settings: Tovalo's Settings show the commands to bind.");
}

// Main thread only, so making it on first use can't race.
ShortcutRegistry& registry(const framework::App& app) {
  if (auto* existing = app.try_state<ShortcutRegistry>()) return *existing;
  return app.manage(std::make_shared<ShortcutRegistry>());
}

void register_pass(const framework::App& app, const std::string& display_text,
                   const std::string& chatgpt_text) {
  auto& reg = registry(app);
  // Held through every request and notice, so passes never interleave.
  std::lock_guard lock(reg.mutex);
  auto wanted = wanted_shortcuts(display_text, chatgpt_text);
  if (registry_matches(reg.entries, wanted)) return;

  auto* service = app.service<framework::GlobalShortcuts>();
  if (service) (void)service->unregister_all();
  reg.entries.clear();
  if (service && service->delivery() == framework::ShortcutDelivery::handover) {
    if (!wanted.empty()) tell_handover_once(app, reg);
    return;
  }

  for (const auto& [text, ask] : wanted) {
    bool twice = std::any_of(reg.entries.begin(), reg.entries.end(),
                             [&](const ShortcutEntry& e) { return e.text == text; });
    if (twice) {
      post_notice(app, "Shortcut used twice",
                  fmt::format("{} can't both open the notch and ask ChatGPT. Pick another in "
                              "Tovalo's Settings.",
                              text));
      continue;
    }
    auto parsed = framework::parse_shortcut(text);
    if (!parsed) {
      report(fmt::format("can't read {} as a shortcut: {}", text, parsed.error()));
      continue;
    }
    framework::Status registered = framework::fail("global shortcuts aren't available");
    if (service)
      registered = service->register_shortcut(*parsed, std::string(shortcut_description(ask)));
    if (!registered) {
      report_not_set(app, text, ask, registered.error());
      continue;
    }
    reg.entries.push_back({text, parsed->id, ask});
  }
}

}  // namespace

std::vector<WantedShortcut> wanted_shortcuts(const std::string& display_text,
                                             const std::string& chatgpt_text) {
  std::vector<WantedShortcut> out;
  if (!display_text.empty()) out.push_back({display_text, false});
  if (!chatgpt_text.empty()) out.push_back({chatgpt_text, true});
  return out;
}

bool registry_matches(const std::vector<ShortcutEntry>& entries,
                      const std::vector<WantedShortcut>& wanted) {
  return std::equal(entries.begin(), entries.end(), wanted.begin(), wanted.end(),
                    [](const ShortcutEntry& e, const WantedShortcut& w) {
                      return e.text == w.text && e.ask == w.ask;
                    });
}

std::string_view shortcut_purpose(bool ask) { return ask ? "ask ChatGPT" : "open the notch"; }

std::string_view shortcut_description(bool ask) {
  return ask ? "Ask ChatGPT in Tovalo" : "Open Tovalo's notch";
}

void register_shortcuts(const framework::App& app, const std::string& display_text,
                        const std::string& chatgpt_text) {
  // Grabs are made on the main thread, where presses are delivered under the same registry
  // lock: a pass elsewhere that held the lock while waiting for the main thread would deadlock
  // against a press. The whole pass goes there instead, and this thread waits unlocked.
  auto ran = app.call_on_main([&] { register_pass(app, display_text, chatgpt_text); });
  if (!ran) report(fmt::format("couldn't register the shortcuts: {}", ran.error()));
}

void register_current_shortcuts(const framework::App& app, const Settings& settings) {
  auto* chatgpt = app.try_state<accounts::ChatGpt>();
  const bool signed_in = chatgpt && accounts::chatgpt_status(*chatgpt).connected;
  register_shortcuts(app, settings.display.shortcut,
                     signed_in ? settings.chat_gpt.shortcut : std::string());
}

framework::Status apply_shortcuts(const framework::App& app, const Settings& settings) {
  register_current_shortcuts(app, settings);
  return {};
}

void follow_chatgpt_sign_in(const framework::App& app) {
  // Posted, not called: the change may come from any thread, some holding what a pass waits on.
  app.post([app] {
    if (!app.try_state<SettingsStore>() || !app.try_state<ShortcutRegistry>()) return;
    register_current_shortcuts(app, settings_snapshot(app));
  });
}

void on_shortcut(framework::App& app, const framework::Shortcut& shortcut,
                 framework::ShortcutState state) {
  if (state == framework::ShortcutState::released) return;
  auto* reg = app.try_state<ShortcutRegistry>();
  if (!reg) return;
  std::optional<bool> ask;
  {
    std::lock_guard lock(reg->mutex);
    auto it = std::find_if(reg->entries.begin(), reg->entries.end(),
                           [&](const ShortcutEntry& e) { return e.id == shortcut.id; });
    if (it != reg->entries.end()) ask = it->ask;
  }
  if (ask) shortcut_pressed(app, *ask);
}

void on_shortcut_refused(framework::App& app, const framework::Shortcut& shortcut,
                         const std::string& error) {
  auto* reg = app.try_state<ShortcutRegistry>();
  if (!reg) return;
  std::lock_guard lock(reg->mutex);
  auto it = std::find_if(reg->entries.begin(), reg->entries.end(),
                         [&](const ShortcutEntry& e) { return e.id == shortcut.id; });
  if (it == reg->entries.end()) return;
  ShortcutEntry entry = *it;
  reg->entries.erase(it);
  report_not_set(app, entry.text, entry.ask, error);
}

void shortcut_pressed(const framework::App& app, bool ask) {
  // The Chat tab may not be what the bar shows (a request or an alarm in front): the page takes
  // the keyboard once it is on screen, so keys never go to a tab the user can't see.
  if (ask)
    hold_open_for_typing(app);
  else
    set_typing(app, true);
  emit_signal(app, ask ? "nubo:ask" : "nubo:summon");
}

}  // namespace tovalo
