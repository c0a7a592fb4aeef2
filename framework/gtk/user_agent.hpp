#pragma once
// The web views' user agent. Pages take their platform behaviour from it, and this host
// implements the Windows behaviour (screen share, reserved space), so the default names Windows
// and never Linux.

#include <string>
#include <string_view>

namespace framework::gtk {

// The context's own agent when it sets one, else ours: a Windows desktop agent with the product.
std::string user_agent(std::string_view configured, std::string_view product,
                       std::string_view version);

}  // namespace framework::gtk
