/*
 * Puts text on the desktop clipboard through GTK.
 */
#include "clipboard.hpp"

#include "compat.hpp"

namespace framework::gtk {

Status write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail("no clipboard");
  // GTK takes the length as an int, so a longer text is refused before the cast could change its
  // size.
  if (text.size() > static_cast<size_t>(G_MAXINT)) return fail("the text is too long");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return {};
}

}  // namespace framework::gtk
