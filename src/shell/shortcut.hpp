#pragma once
// The two global shortcuts of the settings: the display shortcut opens the nubo, the ChatGPT
// shortcut opens it for a question. They are kept registered to match the settings, and the
// user hears about a shortcut that can't be used.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "framework/global_shortcut.hpp"
#include "settings/record.hpp"

namespace tovalo {

struct ShortcutEntry {
  std::string text;  // exactly as the settings hold it
  uint32_t id = 0;   // the service's id of the parsed combination
  bool ask = false;  // the ChatGPT shortcut
  bool operator==(const ShortcutEntry&) const = default;
};

// The shortcuts the latest pass registered, in the order it registered them. Made on the
// first pass and kept for the life of the program.
struct ShortcutRegistry {
  std::mutex mutex;
  std::vector<ShortcutEntry> entries;
  // Where keys go through the desktop's own settings, the user is told so once a run.
  bool handover_told = false;
};

struct WantedShortcut {
  std::string text;
  bool ask = false;
  bool operator==(const WantedShortcut&) const = default;
};

// (display, false) then (ChatGPT, true); an empty text is left out, a blank one is not.
std::vector<WantedShortcut> wanted_shortcuts(const std::string& display_text,
                                             const std::string& chatgpt_text);

// Equal when they hold the same texts, byte for byte, with the same purposes, in order.
bool registry_matches(const std::vector<ShortcutEntry>& entries,
                      const std::vector<WantedShortcut>& wanted);

// "open the notch" or "ask ChatGPT", as the messages name a shortcut's purpose.
std::string_view shortcut_purpose(bool ask);
// What the desktop lists the shortcut as, where it lists them.
std::string_view shortcut_description(bool ask);

// Brings the registrations in line with the two texts; reports every problem itself. A call
// off the main thread runs the pass there and waits for it, so the registry is only ever
// locked on the thread that also delivers the presses.
void register_shortcuts(const framework::App& app, const std::string& display_text,
                        const std::string& chatgpt_text);

// A pass over the texts the program wants now: the display shortcut, and the ChatGPT shortcut
// only while a ChatGPT account is signed in, so that signed out its keys stay with the other
// programs.
void register_current_shortcuts(const framework::App& app, const Settings& settings);

// The step apply_settings runs after every stored change.
framework::Status apply_shortcuts(const framework::App& app, const Settings& settings);

// What follows a change of the accounts: a pass with the current settings, run on the main
// thread and not waited for. Nothing before the settings are there.
void follow_chatgpt_sign_in(const framework::App& app);

// The global-shortcut service's handler: a press of a registered shortcut acts as
// shortcut_pressed. Releases do nothing.
void on_shortcut(framework::App& app, const framework::Shortcut& shortcut,
                 framework::ShortcutState state);

// The global-shortcut service's handler for a registration the desktop turned down later: the
// entry goes, with the same line and notice as a registration refused at once.
void on_shortcut_refused(framework::App& app, const framework::Shortcut& shortcut,
                         const std::string& error);

// What a press of either shortcut does, however it reached the program: the bar takes the
// keyboard and the page opens, or, when `ask`, the bar is held open and the page opens its
// ChatGPT tab, giving it the keyboard once the tab is on screen.
void shortcut_pressed(const framework::App& app, bool ask);

}  // namespace tovalo
