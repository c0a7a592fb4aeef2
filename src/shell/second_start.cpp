/*
 * Turns a later start's arguments into one of three actions, of which the two options share
 * shortcut_pressed with the real key presses.
 */
#include "shell/second_start.hpp"

#include "settings/window.hpp"
#include "shell/shortcut.hpp"

namespace tovalo {

SecondStart second_start_action(const std::vector<std::string>& args) {
  // The order of the arguments decides, not that of the tests: "--chatgpt --open" asks ChatGPT.
  // Only a whole argument matches, so "--open=1" leads to Settings.
  for (const auto& arg : args) {
    if (arg == kOpenOption) return SecondStart::open_bar;
    if (arg == kChatGptOption) return SecondStart::ask_chatgpt;
  }
  return SecondStart::open_settings;
}

void on_second_start(framework::App& app, std::vector<std::string> args, std::string) {
  switch (second_start_action(args)) {
    case SecondStart::open_bar:
      shortcut_pressed(app, false);
      return;
    case SecondStart::ask_chatgpt:
      shortcut_pressed(app, true);
      return;
    case SecondStart::open_settings:
      open_settings_window(app);
      return;
  }
}

}  // namespace tovalo
