#pragma once
// The one WebKit context that every window's web view belongs to.

#include <filesystem>

#include "compat.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

// A context whose website data (local storage above all) persists under data_dir, or, when
// ephemeral, is kept in memory only; with caches and memory limits sized for a small page that
// stays open all day.
GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              bool ephemeral);

}  // namespace framework::gtk
