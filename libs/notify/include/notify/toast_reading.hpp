#pragma once
// Reading the listener's toasts into Toast records, with the app's logo as a data URL.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "notify/toast.hpp"
#include "platform/notification_listener.hpp"

namespace tovalo::notify {

constexpr size_t kMaxIconBytes = 512 * 1024;

using ListedToast = std::pair<uint32_t, std::shared_ptr<platform::UserNotification>>;

// In the listener's order, skipping elements and ids that can't be read; the error text when
// the list itself can't be read.
tl::expected<std::vector<ListedToast>, std::string> read_all_toasts(
    platform::UserNotificationListener& listener);

std::optional<std::string> toast_app_name(platform::UserNotification& notification);

// Calls deliver once with the record when the toast can be read; otherwise does nothing.
void deliver_toast(platform::UserNotification& notification,
                   const std::function<void(Toast)>& deliver);

std::optional<std::string> app_logo_data_url(platform::ImageStream& stream);
// None for no bytes or more than 512 KiB.
std::optional<std::string> icon_data_url(std::string_view media_type,
                                         std::span<const uint8_t> bytes);

}  // namespace tovalo::notify
