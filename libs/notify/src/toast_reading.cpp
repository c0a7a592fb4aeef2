/*
 * Turns the listener's notifications into toasts. A read of the whole list pairs each notification
 * with its id, and delivery takes one notification, cleans its texts, splits them into title and
 * body, adds the logo as a data URL and passes the result to the caller's function. Without an app
 * name or a list of texts nothing is delivered, while a missing logo doesn't stop the toast.
 */
#include "notify/toast_reading.hpp"

#include "media/data_url.hpp"
#include "media/error_text.hpp"
#include "notify/toast_text.hpp"

namespace tovalo::notify {

tl::expected<std::vector<ListedToast>, std::string> read_all_toasts(
    platform::UserNotificationListener& listener) {
  auto listed = listener.toasts();
  if (!listed) return tl::unexpected(media::media_error_text(listed.error()));
  std::vector<ListedToast> out;
  for (auto& notification : *listed) {
    // A null entry, or one whose id can't be read, is left out without failing the whole read.
    if (!notification) continue;
    auto id = notification->id();
    if (!id) continue;
    out.emplace_back(*id, std::move(notification));
  }
  return out;
}

std::optional<std::string> toast_app_name(platform::UserNotification& notification) {
  auto name = notification.app_display_name();
  if (!name) return std::nullopt;
  return std::move(*name);
}

void deliver_toast(platform::UserNotification& notification,
                   const std::function<void(Toast)>& deliver) {
  auto app = toast_app_name(notification);
  if (!app) return;
  auto texts = notification.texts();
  if (!texts) return;

  std::vector<std::string> cleaned;
  for (const auto& raw : *texts) {
    if (!raw) continue;
    auto text = clean_toast_text(*raw);
    if (!text.empty()) cleaned.push_back(std::move(text));
  }

  Toast toast;
  toast.app = *app;
  if (cleaned.empty()) {
    toast.title = *app;
  } else {
    toast.title = cleaned[0];
    // The first text is the title and the rest are joined: "A", "B", "C" give the title "A" and
    // the body "B · C".
    for (size_t i = 1; i < cleaned.size(); ++i) {
      if (i > 1) toast.body += " \u00B7 ";
      toast.body += cleaned[i];
    }
  }
  if (auto logo = notification.app_logo(64.0f, 64.0f); logo && *logo)
    toast.icon = app_logo_data_url(**logo);
  toast.card = notification.card();
  deliver(std::move(toast));
}

std::optional<std::string> app_logo_data_url(platform::ImageStream& stream) {
  uint64_t size = stream.size();
  // Checked before reading, so an empty or oversized logo costs no read.
  if (size == 0 || size > kMaxIconBytes) return std::nullopt;
  std::string type = "image/png";
  // A type that can't be read, or isn't an image type, leaves PNG in place.
  if (auto given = stream.content_type(); given && given->rfind("image/", 0) == 0) type = *given;
  auto bytes = stream.read(static_cast<uint32_t>(size));
  if (!bytes) return std::nullopt;
  return icon_data_url(type, *bytes);
}

std::optional<std::string> icon_data_url(std::string_view media_type,
                                         std::span<const uint8_t> bytes) {
  return media::image_data_url(media_type, bytes, kMaxIconBytes);
}

}  // namespace tovalo::notify
