#pragma once
// Text on the desktop clipboard (the CLIPBOARD selection, the one Ctrl+V pastes).

#include <string>

#include "framework/result.hpp"

namespace framework::gtk {

// Main thread. Hands the text to a clipboard manager when one runs, so it outlives the process.
Status write_clipboard_text(const std::string& text);

}  // namespace framework::gtk
