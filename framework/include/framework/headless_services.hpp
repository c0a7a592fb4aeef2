#pragma once
// Doubles of the desktop's services for tests without a display: the tray keeps its menus as
// records and the test clicks them; the shortcuts keep their grabs and the test plays the keys
// and other programs' grabs; start at login keeps the entry in memory and fails on request.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/autostart.hpp"
#include "framework/global_shortcut.hpp"
#include "framework/tray.hpp"

namespace framework::headless {

class HeadlessTray final : public Tray {
 public:
  // ---- test controls (any thread) ----
  void fail_next_build(std::string error);
  // Setting a check mark fails with this text from now on (none: it works again).
  void fail_check_marks(std::optional<std::string> error);
  // The definitions of the icons built so far, in order.
  std::vector<TrayIconDefinition> icons() const;
  // The current mark of a check item of any icon; none when there is no such check item.
  std::optional<bool> checked(std::string_view item_id) const;
  // A click on an item as a menu makes it: a check item toggles its mark, then the icon's
  // handler runs on the main thread. False when no built icon has such an enabled item.
  bool click(std::string_view item_id);

 protected:
  Result<TrayIcon> build_icon(TrayIconDefinition definition) override;

 private:
  class Mark;
  struct Built {
    TrayIconDefinition definition;
    std::map<std::string, std::shared_ptr<Mark>, std::less<>> marks;
  };

  mutable std::mutex mutex_;
  std::vector<Built> icons_;
  std::optional<std::string> next_build_error_;
  std::shared_ptr<std::optional<std::string>> mark_error_ =
      std::make_shared<std::optional<std::string>>();
};

class HeadlessShortcuts final : public GlobalShortcuts {
 public:
  using GlobalShortcuts::GlobalShortcuts;

  // ---- test controls (any thread) ----
  // Another program holds the combination that the text names (it must parse).
  void hold_elsewhere(std::string_view text);
  void fail_ungrabs(bool fail);
  // Every grab and release asked of the system, in order: "grab <Super><Alt>space",
  // "ungrab <Super><Alt>space".
  std::vector<std::string> calls() const;
  void clear_calls();
  // The keys of the combination the text names, as the keyboard gives them; the handler has run
  // on the main thread when this returns. Combinations not grabbed here reach nobody.
  void press(std::string_view text);
  void release(std::string_view text);

 protected:
  Status grab(const Shortcut& shortcut) override;
  Status ungrab(const Shortcut& shortcut) override;

 private:
  void key(std::string_view text, ShortcutState state);

  mutable std::mutex mutex_;
  std::vector<uint32_t> elsewhere_;
  std::vector<std::string> calls_;
  bool fail_ungrabs_ = false;
};

class HeadlessAutostart final : public Autostart {
 public:
  Status init(App&) override { return {}; }
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // ---- test controls (any thread) ----
  // The entry as if written or removed outside the program.
  void set_entry(bool on);
  bool entry() const;
  void fail_enable(std::optional<std::string> error);
  void fail_disable(std::optional<std::string> error);
  void fail_query(std::optional<std::string> error);
  // Enabling reports success and leaves the entry off, as a system that drops it would.
  void drop_enables(bool drop);
  int enables() const;  // successful enables so far
  int disables() const;

 private:
  mutable std::mutex mutex_;
  bool on_ = false;
  bool drop_enables_ = false;
  int enables_ = 0;
  int disables_ = 0;
  std::optional<std::string> enable_error_, disable_error_, query_error_;
};

}  // namespace framework::headless
