#pragma once
// Display names of the apps behind media sessions, and the case-blind order of app names.

#include <string>
#include <string_view>

namespace tovalo::media {

// The short name of the app with this source app id (an app user model id, an executable name
// or path, a desktop entry name). Any input gives a result.
std::string friendly_app_name(std::string_view source_app_id);

// True when a sorts before b: both lower-cased with the full Unicode mapping, then compared as
// UTF-8 bytes. Equal forms give false both ways, so a stable sort keeps their order.
bool cmp_ignore_case(std::string_view a, std::string_view b);

}  // namespace tovalo::media
