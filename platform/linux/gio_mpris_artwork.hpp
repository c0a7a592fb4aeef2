#pragma once
// A player's mpris:artUrl as a thumbnail: a local image file, an inline data URI or a remote
// http(s) image, each read under the limits of an image.

#include <chrono>
#include <memory>
#include <string>

#include "platform/media_sessions.hpp"

namespace tovalo::platform {

// None for a URL of another kind.
std::shared_ptr<MediaThumbnail> mpris_thumbnail(const std::string& art_url,
                                                std::chrono::milliseconds remote_timeout);

}  // namespace tovalo::platform
