#pragma once
// System-wide keyboard shortcuts: the parser of shortcut texts ("Super+Alt+Space") and the
// service that grabs them and reports their presses on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"
#include "framework/service.hpp"

namespace framework {

namespace detail {
class AppCore;
}

enum class ShortcutState { pressed, released };

// Modifier bits of a Shortcut.
inline constexpr uint32_t kShiftKey = 1u << 0;
inline constexpr uint32_t kControlKey = 1u << 1;
inline constexpr uint32_t kAltKey = 1u << 2;
inline constexpr uint32_t kSuperKey = 1u << 3;  // the logo key

struct Shortcut {
  uint32_t modifiers = 0;
  std::string key;  // the X keysym name: "space", "g", "F5"
  // Derived from the combination alone, so equal combinations have equal ids.
  uint32_t id = 0;
  bool operator==(const Shortcut&) const = default;
};

// Modifiers first, then one key, joined by "+". Names ignore ASCII case and the blanks around
// them: "ctrl + alt + g" is the same combination as "Ctrl+Alt+G".
Result<Shortcut> parse_shortcut(std::string_view text);

// The accelerator as GTK and keybinder write it: "<Super><Alt>space".
std::string gtk_accelerator(const Shortcut& shortcut);

class App;

// Gets every press and release of a registered shortcut, on the main thread.
using ShortcutHandler = std::function<void(App&, const Shortcut&, ShortcutState)>;
// Gets a registration that the desktop turned down after accepting it (a portal asks the user,
// who may refuse), on the main thread; the shortcut is no longer registered then.
using ShortcutRefusedHandler = std::function<void(App&, const Shortcut&, const std::string& error)>;

// How presses reach the program.
enum class ShortcutDelivery {
  grabs,  // the service takes the combinations from the desktop
  // The desktop lets no program take keys: the user binds one in the desktop's own keyboard
  // settings to a later start of the program with an option, which the single-instance guard
  // hands to the running copy. Registrations fail.
  handover,
};

class GlobalShortcuts : public Service {
 public:
  explicit GlobalShortcuts(ShortcutHandler handler);
  ~GlobalShortcuts() override;

  std::string_view name() const override { return "global-shortcut"; }
  Status init(App& app) override;
  void shutdown() override;

  // Fixed once the service has started.
  virtual ShortcutDelivery delivery() const { return ShortcutDelivery::grabs; }
  // Set before the application is built.
  void on_refused(ShortcutRefusedHandler handler) { refused_ = std::move(handler); }

  Result<Shortcut> parse(std::string_view text) const { return parse_shortcut(text); }
  // From any thread; carried out on the main thread, and a caller elsewhere waits for it.
  // Fails when another program holds the combination, and when this service already does.
  // The description says what the shortcut does, for desktops that list it to the user.
  Status register_shortcut(const Shortcut& shortcut, std::string description = {});
  // Releases every shortcut registered here; the first failure is returned, all are released.
  Status unregister_all();
  std::vector<Shortcut> registered() const;

 protected:
  // Each backend grabs and releases one combination, on the main thread.
  virtual Status grab(const Shortcut& shortcut) = 0;
  virtual Status ungrab(const Shortcut& shortcut) = 0;
  // Backends report a key of a grabbed combination here, on the main thread. Ids that are no
  // longer registered are dropped.
  void deliver(uint32_t id, ShortcutState state);
  // Backends report a registration the desktop turned down later here, on the main thread: it
  // is dropped and the refusal handler told. Ids that are no longer registered are ignored.
  void refuse(uint32_t id, const std::string& error);
  // The description given with a registered shortcut; main thread only.
  std::string description(uint32_t id) const;
  // Runs fn on the main thread; fails when the loop has ended or the service was never started.
  Status on_main(const std::function<Status()>& fn) const;

 private:
  ShortcutHandler handler_;
  ShortcutRefusedHandler refused_;
  std::weak_ptr<detail::AppCore> core_;
  std::map<uint32_t, Shortcut> held_;             // main thread only
  std::map<uint32_t, std::string> descriptions_;  // main thread only
};

}  // namespace framework
