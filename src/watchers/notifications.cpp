#include "watchers/notifications.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "events/outbox.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"

namespace tovalo {

bool is_blocked_app(const std::vector<std::string>& blocked, const std::string& app) {
  auto name = base::trim_white_space(app);
  return std::any_of(blocked.begin(), blocked.end(), [&](const std::string& entry) {
    return base::equal_ignoring_ascii_case(entry, name);
  });
}

namespace {

// More than a card can show only costs the page: the text is cut before the event.
constexpr size_t kMaxCardTextBytes = 4096;

void cut_for_card(std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return;
  text.resize(base::cut_utf8(text, max_bytes - 3).size());
  text += "\u2026";
}

// The page's id of each recent card, by the listener's key: an update of an earlier
// notification is sent with its card's id, so the page updates that card instead of adding one.
class CardIds {
 public:
  std::string id_for(std::optional<uint32_t> card) {
    if (!card) return next_id("os");
    std::lock_guard lock(mutex_);
    if (auto found = ids_.find(*card); found != ids_.end()) return found->second;
    std::string id = next_id("os");
    ids_.emplace(*card, id);
    order_.push_back(*card);
    if (order_.size() > kRemembered) {
      ids_.erase(order_.front());
      order_.pop_front();
    }
    return id;
  }

 private:
  static constexpr size_t kRemembered = 256;
  std::mutex mutex_;
  std::map<uint32_t, std::string> ids_;
  std::deque<uint32_t> order_;
};

CardIds& card_ids() {
  static CardIds* ids = new CardIds();  // never destroyed: the watcher thread outlives main
  return *ids;
}

void on_toast(const framework::App& app, notify::Toast toast) {
  toast.app.resize(base::cut_utf8(toast.app, kMaxAppNameBytes).size());
  cut_for_card(toast.title, kMaxCardTextBytes);
  cut_for_card(toast.body, kMaxCardTextBytes);
  // Recorded before the settings are read: apps are listed even while they're blocked.
  if (auto* recent = app.try_state<RecentApps>()) recent->remember({toast.app});
  if (auto* store = app.try_state<SettingsStore>()) {
    Settings settings = store->snapshot();
    if (!settings.notifications.enabled) return;
    if (is_blocked_app(settings.notifications.blocked_apps, toast.app)) return;
  }
  emit_notification(app, {card_ids().id_for(toast.card), std::move(toast.app),
                          std::move(toast.title), std::move(toast.body), std::move(toast.icon)});
}

}  // namespace

void handle_os_notification(const framework::App& app, notify::NotifyEvent event) {
  if (auto* toast = std::get_if<notify::Toast>(&event)) {
    on_toast(app, std::move(*toast));
  } else if (auto* existing = std::get_if<notify::ExistingApps>(&event)) {
    if (auto* recent = app.try_state<RecentApps>()) recent->remember(existing->names);
  } else if (auto* unavailable = std::get_if<notify::Unavailable>(&event)) {
    post_notice(app, "Notifications unavailable", unavailable->text);
  }
}

}  // namespace tovalo
