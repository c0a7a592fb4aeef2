// Shortcut texts as the settings hold them, read into combinations and written as the
// accelerators that the key grabs use.

#include <gtest/gtest.h>

#include <set>

#include "framework/global_shortcut.hpp"

namespace {

using framework::gtk_accelerator;
using framework::parse_shortcut;

// Modifiers come out in one fixed order, Shift, Control, Alt, Super, whatever order the text has:
// "Super+Alt+Space" gives "<Alt><Super>space". A modifier named twice is written once, as
// "Ctrl+Ctrl+G" shows.
TEST(ShortcutParser, ReadsTheSettingsPageTextsAndTheirVariants) {
  const struct {
    const char* text;
    const char* accelerator;
  } kCases[] = {
      // What the Settings page offers.
      {"Super+Alt+Space", "<Alt><Super>space"},
      {"Ctrl+Alt+N", "<Control><Alt>n"},
      {"Ctrl+Alt+H", "<Control><Alt>h"},
      {"Ctrl+Alt+G", "<Control><Alt>g"},
      {"Ctrl+Shift+Space", "<Shift><Control>space"},
      {"Alt+Shift+Space", "<Shift><Alt>space"},
      {"Ctrl+Alt+Space", "<Control><Alt>space"},
      {"Alt+Space", "<Alt>space"},
      // Case and blanks around the names don't matter.
      {"  ctrl + ALT +g ", "<Control><Alt>g"},
      // Other names for the same modifiers and keys.
      {"Control+Option+Meta+Return", "<Control><Alt><Super>Return"},
      {"CmdOrCtrl+Shift+KeyK", "<Shift><Control>k"},
      {"Win+Digit1", "<Super>1"},
      {"Ctrl+Alt+Esc", "<Control><Alt>Escape"},
      {"Ctrl+PageDown", "<Control>Page_Down"},
      {"Alt+ArrowLeft", "<Alt>Left"},
      {"Ctrl+/", "<Control>slash"},
      {"Super+Backquote", "<Super>grave"},
      // A key alone, and the ends of the function keys.
      {"F1", "F1"},
      {"Shift+F24", "<Shift>F24"},
      {"Ctrl+Ctrl+G", "<Control>g"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto shortcut = parse_shortcut(c.text);
    ASSERT_TRUE(shortcut) << shortcut.error();
    EXPECT_EQ(gtk_accelerator(*shortcut), c.accelerator);
  }
}

// The message depends on where reading stops. "Ctrl+Alt" holds only modifiers and so ends without
// a key, while "G+Ctrl" is refused for its first name, since whatever stands before the last "+"
// has to be a modifier. Function keys run from F1 to F24 without leading zeros, and a name outside
// ASCII is quoted whole in the error.
TEST(ShortcutParser, RefusesTextsWithoutOneKeyAfterTheModifiers) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"", "the shortcut is empty"},
      {"   ", "the shortcut is empty"},
      {"Ctrl+", "the shortcut ends without a key"},
      {"Ctrl+Alt", "the shortcut ends without a key"},
      {"Ctrl++G", "a name is missing between two \"+\""},
      {"+G", "a name is missing between two \"+\""},
      {"Hyper+G", "\"Hyper\" isn't a modifier (Ctrl, Alt, Shift or Super)"},
      {"G+Ctrl", "\"G\" isn't a modifier (Ctrl, Alt, Shift or Super)"},
      {"Ctrl+Foo", "\"Foo\" isn't a key name"},
      {"Ctrl+F25", "\"F25\" isn't a key name"},
      {"Ctrl+F0", "\"F0\" isn't a key name"},
      {"Ctrl+F01", "\"F01\" isn't a key name"},
      {"Ctrl+Key", "\"Key\" isn't a key name"},
      {"Ctrl+\xC3\xA9", "\"\xC3\xA9\" isn't a key name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto shortcut = parse_shortcut(c.text);
    // The error is read only after this check, because a successful parse holds a combination
    // instead.
    ASSERT_FALSE(shortcut);
    EXPECT_EQ(shortcut.error(), c.error);
  }
}

TEST(ShortcutParser, EqualCombinationsHaveEqualIdsAndOthersDiffer) {
  const char* kSame[][3] = {
      {"Ctrl+Alt+G", "alt+ctrl+g", "Control + Option + KeyG"},
      {"Super+Alt+Space", "Alt+Super+space", "meta+alt+SPACE"},
      {"Ctrl+Return", "Ctrl+Enter", "ctrl+return"},
      {"Ctrl+-", "Ctrl+Minus", "CmdOrCtrl+minus"},
  };
  // Collects one id per group, so that the loop at the end can test other combinations against all
  // of them.
  std::set<uint32_t> ids;
  for (const auto& group : kSame) {
    SCOPED_TRACE(group[0]);
    auto first = parse_shortcut(group[0]);
    ASSERT_TRUE(first);
    // The group's first text is parsed again here too, so an id must also be the same from one
    // parse to the next.
    for (const char* other : group) EXPECT_EQ(parse_shortcut(other)->id, first->id) << other;
    ids.insert(first->id);
  }
  // insert().second is false for an id already in the set, so each text must differ from the
  // groups above and from the texts before it. Several are one step away from Ctrl+Alt+G: another
  // key, a modifier more or a modifier less. F7 and 7 check that a function key and a digit stay
  // apart.
  for (const char* text : {"Ctrl+Alt+H", "Ctrl+Shift+G", "Alt+G", "Ctrl+Alt+Shift+G", "G",
                           "Ctrl+Alt+F7", "Ctrl+Alt+7", "Ctrl+Alt+Backslash"})
    EXPECT_TRUE(ids.insert(parse_shortcut(text)->id).second) << text;
}

}  // namespace
