#pragma once
// A later start of the program, handed to the running copy by the single-instance guard. Where
// the desktop lets no program take keys, the user binds a key in the desktop's own keyboard
// settings to a start with "--open" or "--chatgpt", which then acts as the shortcut would.

#include <string>
#include <vector>

#include "framework/app.hpp"

namespace tovalo {

inline constexpr char kOpenOption[] = "--open";
inline constexpr char kChatGptOption[] = "--chatgpt";

enum class SecondStart { open_settings, open_bar, ask_chatgpt };

// The first of the two options decides; any other arguments are ignored, and a start without
// either opens the Settings window.
SecondStart second_start_action(const std::vector<std::string>& args);

// The guard's callback, on the main thread.
void on_second_start(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tovalo
