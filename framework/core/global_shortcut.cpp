/*
 * Turns shortcut texts such as "Ctrl+Shift+G" into modifier bits, a keysym and a numeric id, and
 * keeps the table of combinations held at the moment. Registering, unregistering and listing go
 * through on_main, so the tables are used on the main thread and need no lock. The grabbing itself
 * is left to grab and ungrab; key events come back through deliver, and late failures through
 * refuse, both looked up by id. init must run first, since without a core these calls fail or do
 * nothing.
 */
#include "framework/global_shortcut.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <optional>

#include "framework/app.hpp"

namespace framework {

namespace {

struct ModifierName {
  std::string_view name;
  uint32_t bit;
};

// "CmdOrCtrl" and its kin come from shortcut texts written for several systems; here they mean
// Control.
constexpr std::array kModifiers = {
    ModifierName{"shift", kShiftKey},
    ModifierName{"ctrl", kControlKey},
    ModifierName{"control", kControlKey},
    ModifierName{"cmdorctrl", kControlKey},
    ModifierName{"commandorcontrol", kControlKey},
    ModifierName{"alt", kAltKey},
    ModifierName{"option", kAltKey},
    ModifierName{"super", kSuperKey},
    ModifierName{"meta", kSuperKey},
    ModifierName{"win", kSuperKey},
    ModifierName{"cmd", kSuperKey},
    ModifierName{"command", kSuperKey},
};

// Keys by their names in shortcut texts (lower case), with the X keysym each one grabs. Other
// names for a key follow it directly and share its id.
struct KeyName {
  std::string_view name;
  std::string_view keysym;
};

// An entry's index goes into the key's id, so a row added in the middle shifts the ids of those
// below it. Names are compared with lowered text, so an upper-case letter in one would never
// match.
constexpr std::array kNamedKeys = {
    KeyName{"space", "space"},
    KeyName{"enter", "Return"},
    KeyName{"return", "Return"},
    KeyName{"tab", "Tab"},
    KeyName{"backspace", "BackSpace"},
    KeyName{"escape", "Escape"},
    KeyName{"esc", "Escape"},
    KeyName{"delete", "Delete"},
    KeyName{"del", "Delete"},
    KeyName{"insert", "Insert"},
    KeyName{"home", "Home"},
    KeyName{"end", "End"},
    KeyName{"pageup", "Page_Up"},
    KeyName{"pagedown", "Page_Down"},
    KeyName{"up", "Up"},
    KeyName{"arrowup", "Up"},
    KeyName{"down", "Down"},
    KeyName{"arrowdown", "Down"},
    KeyName{"left", "Left"},
    KeyName{"arrowleft", "Left"},
    KeyName{"right", "Right"},
    KeyName{"arrowright", "Right"},
    KeyName{"printscreen", "Print"},
    KeyName{"pause", "Pause"},
    KeyName{"minus", "minus"},
    KeyName{"-", "minus"},
    KeyName{"equal", "equal"},
    KeyName{"=", "equal"},
    KeyName{"comma", "comma"},
    KeyName{",", "comma"},
    KeyName{"period", "period"},
    KeyName{".", "period"},
    KeyName{"slash", "slash"},
    KeyName{"/", "slash"},
    KeyName{"backslash", "backslash"},
    KeyName{"\\", "backslash"},
    KeyName{"semicolon", "semicolon"},
    KeyName{";", "semicolon"},
    KeyName{"quote", "apostrophe"},
    KeyName{"'", "apostrophe"},
    KeyName{"backquote", "grave"},
    KeyName{"`", "grave"},
    KeyName{"bracketleft", "bracketleft"},
    KeyName{"[", "bracketleft"},
    KeyName{"bracketright", "bracketright"},
    KeyName{"]", "bracketright"},
};

// Key codes of the id: letters, digits and function keys by rule, the named keys after them.
constexpr uint32_t kLetterBase = 1;                  // a..z: 1..26
constexpr uint32_t kDigitBase = kLetterBase + 26;    // 0..9: 27..36
constexpr uint32_t kFunctionBase = kDigitBase + 10;  // F1..F24: 37..60
constexpr uint32_t kNamedBase = kFunctionBase + 24;  // the table above

// code starts at 1 and stays far below 1 << 16, so it fits under the modifier bits in the
// shortcut's id.
struct Key {
  std::string keysym;
  uint32_t code;
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // The cast matters for bytes above 127: a negative char passed to tolower is undefined
  // behaviour.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kBlanks);
  // Text of nothing but blanks gives an empty view, which parse_shortcut treats as a missing name.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::optional<Key> find_key(const std::string& lower) {
  // "KeyG" and "Digit1" are the names keyboard events give these keys.
  std::string_view name = lower;
  // "keyg" is cut to "g" and goes on to the letter rule, which gives code 1 + 6 = 7. In the same
  // way "digit1" becomes "1" with code 27 + 1 = 28.
  if (name.size() == 4 && name.substr(0, 3) == "key") name.remove_prefix(3);
  if (name.size() == 6 && name.substr(0, 5) == "digit") name.remove_prefix(5);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
    return Key{std::string(name), kLetterBase + static_cast<uint32_t>(name[0] - 'a')};
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
    return Key{std::string(name), kDigitBase + static_cast<uint32_t>(name[0] - '0')};
  // "f5" gives the keysym "F5" and code 37 + 4 = 41, while a lone "f" was already taken as a
  // letter. The test for '0' turns down "f0" and "f05", and with at most two digits stoi can
  // neither throw nor overflow.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] != '0' &&
      name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    int n = std::stoi(std::string(name.substr(1)));
    if (n > 24) return std::nullopt;
    return Key{fmt::format("F{}", n), kFunctionBase + static_cast<uint32_t>(n - 1)};
  }
  for (size_t i = 0; i < kNamedKeys.size(); ++i) {
    if (kNamedKeys[i].name != name) continue;
    // Aliases share the code of the first entry with the same keysym.
    size_t first = i;
    while (first > 0 && kNamedKeys[first - 1].keysym == kNamedKeys[i].keysym) --first;
    // "esc" is entry 6 and steps back to "escape" at 5, so both names give code 61 + 5 = 66 and
    // count as the same key.
    return Key{std::string(kNamedKeys[i].keysym), kNamedBase + static_cast<uint32_t>(first)};
  }
  return std::nullopt;
}

std::optional<uint32_t> find_modifier(const std::string& lower) {
  for (const auto& m : kModifiers)
    if (m.name == lower) return m.bit;
  return std::nullopt;
}

}  // namespace

// Every part but the last must be a modifier and the last must be a key; a key alone is accepted
// too. Order, case and repeats of modifiers don't matter, because their bits are combined with OR:
// "Shift+Ctrl+G" and "ctrl+shift+g" get the same id.
Result<Shortcut> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    // After the last "+" the length is npos, so substr takes the rest. The parts are views into
    // text, not copies.
    parts.push_back(
        trim_blanks(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Blank text still yields one empty part, so it gets its own message here. "Ctrl+" yields two
  // parts and fails further down, as ending without a key.
  if (parts.size() == 1 && parts[0].empty()) return fail("the shortcut is empty");

  Shortcut out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A leading "+" ends here too: "+G" splits into an empty part and "G".
    if (parts[i].empty()) return fail("a name is missing between two \"+\"");
    auto bit = find_modifier(ascii_lower(parts[i]));
    if (!bit)
      return fail(fmt::format("\"{}\" isn't a modifier (Ctrl, Alt, Shift or Super)", parts[i]));
    out.modifiers |= *bit;
  }
  std::string_view last = parts.back();
  if (last.empty()) return fail("the shortcut ends without a key");
  auto lower = ascii_lower(last);
  // Checked before find_key so that "Ctrl+Shift" is reported as lacking a key, not as having an
  // unknown one.
  if (find_modifier(lower)) return fail("the shortcut ends without a key");
  auto key = find_key(lower);
  if (!key) return fail(fmt::format("\"{}\" isn't a key name", last));
  out.key = std::move(key->keysym);
  // Modifiers sit from bit 16 up and the key code below them, so "Ctrl+G" becomes (kControlKey <<
  // 16) | 7. Equal ids mean the same combination however it was spelled, which is what the
  // duplicate check in register_shortcut relies on.
  out.id = (out.modifiers << 16) | key->code;
  return out;
}

// The modifiers come out in a fixed order, whatever order the text had: "Ctrl+Shift+G" gives
// "<Shift><Control>g".
std::string gtk_accelerator(const Shortcut& shortcut) {
  std::string out;
  if (shortcut.modifiers & kShiftKey) out += "<Shift>";
  if (shortcut.modifiers & kControlKey) out += "<Control>";
  if (shortcut.modifiers & kAltKey) out += "<Alt>";
  if (shortcut.modifiers & kSuperKey) out += "<Super>";
  return out + shortcut.key;
}

// ---- the service ----

GlobalShortcuts::GlobalShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}
GlobalShortcuts::~GlobalShortcuts() = default;

Status GlobalShortcuts::init(App& app) {
  core_ = app.core();
  return {};
}

void GlobalShortcuts::shutdown() {
  // Already on the main thread, and the loop no longer takes calls.
  for (const auto& [id, shortcut] : held_) (void)ungrab(shortcut);
  held_.clear();
  descriptions_.clear();
  // From here on on_main fails, and deliver and refuse return without calling anyone.
  core_.reset();
}

// Two kinds of failure come back the same way: the call that never reached the main thread, and
// the error of fn itself. The lambda writes to a local, so it relies on call_on_main waiting until
// fn is done.
Status GlobalShortcuts::on_main(const std::function<Status()>& fn) const {
  auto core = core_.lock();
  if (!core) return fail("the global shortcut service isn't running");
  Status out;
  if (auto status = App(core).call_on_main([&] { out = fn(); }); !status)
    return fail(status.error());
  return out;
}

Status GlobalShortcuts::register_shortcut(const Shortcut& shortcut, std::string description) {
  return on_main([&]() -> Status {
    // The X server lets one client grab a combination twice, so a second registration of the
    // same keys is refused here, as another program's grab would be.
    if (held_.contains(shortcut.id))
      return fail(fmt::format("{} is already registered", gtk_accelerator(shortcut)));
    // Known before the grab: a backend may read it there.
    descriptions_[shortcut.id] = std::move(description);
    if (auto status = grab(shortcut); !status) {
      descriptions_.erase(shortcut.id);
      return status;
    }
    // Entered only after the grab succeeded, so a refused combination can be tried again. An event
    // delivered while grab still runs finds no entry and is dropped.
    held_.emplace(shortcut.id, shortcut);
    return {};
  });
}

Status GlobalShortcuts::unregister_all() {
  return on_main([&]() -> Status {
    Status first;
    // One failed ungrab doesn't stop the others. The first error is kept for the caller, and the
    // tables are emptied either way.
    for (const auto& [id, shortcut] : held_)
      if (auto status = ungrab(shortcut); !status && first) first = status;
    held_.clear();
    descriptions_.clear();
    return first;
  });
}

// When the service isn't running, the error is dropped and the list is empty.
std::vector<Shortcut> GlobalShortcuts::registered() const {
  std::vector<Shortcut> out;
  (void)on_main([&]() -> Status {
    for (const auto& [id, shortcut] : held_) out.push_back(shortcut);
    return {};
  });
  return out;
}

// There is no switch to the main thread here, so the backend must already be on it. An id that is
// no longer held is ignored.
void GlobalShortcuts::deliver(uint32_t id, ShortcutState state) {
  auto it = held_.find(id);
  auto core = core_.lock();
  if (it == held_.end() || !core || !handler_) return;
  App app(core);
  Shortcut shortcut = it->second;  // the handler may unregister it
  handler_(app, shortcut, state);
}

// For a grab that turns out to have failed after register_shortcut reported success. The entry is
// removed before refused_ is called, so that callback may register the same combination again.
void GlobalShortcuts::refuse(uint32_t id, const std::string& error) {
  auto it = held_.find(id);
  auto core = core_.lock();
  if (it == held_.end() || !core) return;
  Shortcut shortcut = it->second;
  held_.erase(it);
  descriptions_.erase(id);
  if (!refused_) return;
  App app(core);
  refused_(app, shortcut, error);
}

// Reads the table directly, without on_main, so it also works from inside grab. An unknown id
// gives an empty string.
std::string GlobalShortcuts::description(uint32_t id) const {
  auto it = descriptions_.find(id);
  return it == descriptions_.end() ? std::string() : it->second;
}

}  // namespace framework
