/*
 * Brings a settings record within its limits, and copies it. normalize_settings takes the record
 * by value, rewrites the limited fields in place and returns it, with helpers for whole numbers,
 * optional text and name lists. Booleans pass through unchanged, and nothing is remembered between
 * calls.
 */
#include "settings/record.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace tovalo {

namespace {

// Clamp first, then round halves away from zero; a value that isn't finite takes the default.
double clamp_whole(double value, double low, double high, double fallback) {
  // Tested first because comparisons with NaN are false: max(low, NaN) yields low, so NaN would
  // become the lower bound instead of the default.
  if (!std::isfinite(value)) return fallback;
  return std::round(std::min(high, std::max(low, value)));
}

// Text that isn't blank comes back untrimmed, so a monitor or model name keeps its outer spaces,
// unlike the shortcuts.
std::optional<std::string> blank_to_none(std::optional<std::string> text) {
  if (text && base::is_blank(*text)) return std::nullopt;
  return text;
}

std::string trimmed(const std::string& text) { return std::string(base::trim_white_space(text)); }

}  // namespace

Settings default_settings() { return Settings{}; }

Settings normalize_settings(Settings s) {
  auto& d = s.display;
  // For example 63.2 gives 48, -3 gives 0 and 12.5 gives 13.
  d.top_offset = clamp_whole(d.top_offset, 0, 48, 0);
  // Rounded to hundredths before the division, so 1.005 (100.49999… hundredths) gives 1.
  d.scale =
      std::isfinite(d.scale) ? std::round(std::min(1.4, std::max(0.8, d.scale)) * 100) / 100 : 1;
  d.monitor = blank_to_none(std::move(d.monitor));
  d.shortcut = trimmed(d.shortcut);

  auto& n = s.notifications;
  // Clamped but not rounded: 4.25 seconds stays 4.25.
  n.duration_secs =
      std::isfinite(n.duration_secs) ? std::min(15.0, std::max(2.0, n.duration_secs)) : 4.5;
  n.blocked_apps = normalize_app_list(std::move(n.blocked_apps));
  // A word this version doesn't know keeps the behaviour every version has.
  if (n.mode != kNotificationsOnlyInBar) n.mode = kMirrorNotifications;

  s.media.ignored_players = normalize_app_list(std::move(s.media.ignored_players));

  auto& c = s.calendar;
  c.reminder_minutes = clamp_whole(c.reminder_minutes, 0, 60, 5);
  c.client_id = trimmed(c.client_id);
  c.client_secret = trimmed(c.client_secret);

  s.chat_gpt.model = blank_to_none(std::move(s.chat_gpt.model));
  s.chat_gpt.shortcut = trimmed(s.chat_gpt.shortcut);
  return s;
}

std::vector<std::string> normalize_app_list(std::vector<std::string> names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto t = base::trim_white_space(name);
    if (t.empty()) continue;
    // Compared with the names kept so far: [" Mail ", "mail", ""] gives ["Mail"].
    bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& kept) {
      return base::equal_ignoring_ascii_case(kept, t);
    });
    if (!seen) out.emplace_back(t);
  }
  return out;
}

Settings clone_settings(const Settings& settings) { return settings; }

}  // namespace tovalo
