/*
 * Builds the JSON a page is served with, picked by its path and read afresh from the app on each
 * call. The settings page gets something only where shortcuts are delivered by hand-over, since
 * only then are there command lines to bind. The bar's page gets an object in every case, empty if
 * neither of its members can be had.
 */
#include "app/page_data.hpp"

#include "bar/commands.hpp"
#include "framework/global_shortcut.hpp"
#include "framework/updater.hpp"
#include "settings/json.hpp"
#include "settings/store.hpp"
#include "shell/second_start.hpp"

namespace tovalo {

std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+=:,@") == std::string::npos;
  if (plain) return text;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
  // escaped quote and opens them again: it's becomes 'it'\''s'. Empty text comes out as '', still
  // one word.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::optional<framework::Json> shortcut_commands(framework::App& app) {
  auto* shortcuts = app.service<framework::GlobalShortcuts>();
  if (!shortcuts || shortcuts->delivery() != framework::ShortcutDelivery::handover)
    return std::nullopt;
  // Without a known path the bare name stands in, which the shell then looks up on its PATH.
  auto program = framework::running_executable();
  const std::string word = shell_word(program ? program->string() : std::string("tovalo"));
  return framework::Json{{"open", word + " " + kOpenOption},
                         {"chatgpt", word + " " + kChatGptOption}};
}

std::optional<framework::Json> page_data(framework::App& app, std::string_view path) {
  if (path == "/settings.html") {
    auto commands = shortcut_commands(app);
    if (!commands) return std::nullopt;
    return framework::Json{{"shortcutCommands", std::move(*commands)}};
  }
  if (path != "/index.html") return std::nullopt;
  framework::Json data = framework::Json::object();
  if (auto layout = dock_layout(app)) data["layout"] = std::move(*layout);
  // Only the display section: the page draws nothing else before its settings reply arrives.
  if (auto* store = app.try_state<SettingsStore>())
    data["display"] = settings_to_json(store->snapshot())["display"];
  return data;
}

}  // namespace tovalo
