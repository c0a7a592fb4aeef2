#pragma once
// What the bar's page finds in its document when it is served: the bar's layout and the display
// settings, so its first drawing is already the right one. Its first commands ask for the same
// values again and follow them from there.

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.hpp"

namespace tovalo {

// {"layout": Layout, "display": the settings' display section} for "/index.html"; a member
// whose value can't be had now is left out (the page then waits for its commands' replies).
// For "/settings.html", where the desktop lets no app take keys, {"shortcutCommands": {"open",
// "chatgpt"}}: the command lines to bind in the desktop's keyboard settings in place of the
// two shortcuts. Nothing for other pages.
std::optional<framework::Json> page_data(framework::App& app, std::string_view path);

// The program's path as one word of a command line: as it is when plain, else single-quoted.
std::string shell_word(const std::string& text);

// The two command lines of the hand-over, where the shortcut service delivers by hand-over.
std::optional<framework::Json> shortcut_commands(framework::App& app);

}  // namespace tovalo
