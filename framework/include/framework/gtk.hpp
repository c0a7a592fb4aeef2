#pragma once
// The desktop backend: GTK3 windows with WebKitGTK 4.1 web views on X11.

#include <memory>

#include "framework/backend.hpp"

namespace framework::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace framework::gtk
