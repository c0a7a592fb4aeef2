// The protocol's commands as the pages call them.

#include <algorithm>

#include "commands/dispatcher.hpp"

namespace tovalo {

namespace {

using K = ArgKind;

// The vector is built on the first call and lives until the program ends, so the span from
// command_table and the pointers from find_command stay valid. Being a local static, it is also
// initialised once even if threads race to the first call, and it is ready for callers that run
// during static initialisation.
const std::vector<CommandSpec>& table() {
  // The run kind here must match the registration: moving a row from inline_call to task also
  // means registering its body with add_task, or insert aborts. Argument order matters too: for
  // resolve_permission a bad id is reported before a bad decision.
  static const std::vector<CommandSpec> kTable = {
      {"nubo_ready", Run::inline_call, {}},
      {"set_hit_rect", Run::inline_call, {{"rect", K::rect}, {"interactive", K::boolean}}},
      {"dock_layout", Run::inline_call, {}},
      {"begin_drag", Run::inline_call, {}},
      {"end_drag", Run::inline_call, {}},
      {"notch_pinned", Run::inline_call, {{"pinned", K::boolean}}},
      {"notch_typing", Run::inline_call, {{"active", K::boolean}}},
      {"list_monitors", Run::inline_call, {}},
      {"capture_screen", Run::task, {}},
      {"copy_text", Run::inline_call, {{"text", K::text}}},
      {"open_link", Run::inline_call, {{"url", K::text}}},
      {"get_settings", Run::inline_call, {}},
      {"set_settings", Run::inline_call, {{"settings", K::settings}}},
      {"open_settings", Run::inline_call, {}},
      {"get_autostart", Run::inline_call, {}},
      {"set_autostart", Run::inline_call, {{"enabled", K::boolean}}},
      {"recent_notification_apps", Run::inline_call, {}},
      {"notifying_apps", Run::task, {}},
      // Who serves the desktop's notifications, for the Notifications tab.
      {"notification_service", Run::inline_call, {}},
      {"media_command", Run::inline_call, {{"action", K::media_action}}},
      {"current_media", Run::inline_call, {}},
      {"media_players", Run::inline_call, {}},
      // A countdown has ended: the program plays its chime.
      {"play_chime", Run::inline_call, {}},
      {"accounts_status", Run::inline_call, {}},
      {"calendar_events", Run::inline_call, {}},
      {"calendar_refresh", Run::task, {}},
      {"google_connect", Run::task, {}},
      {"google_disconnect", Run::task, {}},
      // Ends a sign-in that waits for the browser.
      {"google_cancel_sign_in", Run::inline_call, {}},
      {"chatgpt_connect", Run::task, {{"reconsent", K::optional_boolean}}},
      {"chatgpt_cancel_sign_in", Run::inline_call, {}},
      {"chatgpt_disconnect", Run::inline_call, {}},
      {"chatgpt_models", Run::task, {}},
      {"chatgpt_ask", Run::task, {{"id", K::text}, {"turns", K::turns}}},
      {"chatgpt_stop", Run::inline_call, {{"id", K::text}}},
      {"chatgpt_open_usage", Run::inline_call, {}},
      {"resolve_permission",
       Run::inline_call,
       {{"id", K::text}, {"decision", K::permission_decision}}},
      {"set_claude_hook", Run::inline_call, {{"installed", K::boolean}}},
      {"claude_hook_installed", Run::inline_call, {}},
      {"check_for_updates", Run::task, {}},
      {"install_update", Run::inline_call, {}},
      // The tray's Quit for desktops that show no tray.
      {"quit_app", Run::inline_call, {}},
  };
  return kTable;
}

}  // namespace

// The span views the static vector; nothing is copied.
std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  const auto& all = table();
  // The scan stops at the first match, so a second row with the same name would never be reached.
  // Case counts: "Copy_Text" finds nothing.
  auto it =
      std::find_if(all.begin(), all.end(), [&](const CommandSpec& c) { return c.name == name; });
  // Points into the table itself, which lets insert keep the pointer in entry.spec for as long as
  // the entry exists.
  return it == all.end() ? nullptr : &*it;
}

}  // namespace tovalo
