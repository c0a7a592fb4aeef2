// Global shortcuts as X key grabs on the root window, through keybinder. keybinder grabs every
// variant with the lock keys (Caps Lock, Num Lock) and reports presses from GDK's event
// filter, on the main thread. The X server refuses a grab that another client holds, which is
// how a shortcut taken by another program shows.

#include <fmt/format.h>
#include <keybinder.h>

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "framework/gtk_services.hpp"

namespace framework::gtk {

namespace {

// keybinder warns on its own about a grab that fails; the caller reports the failure in its
// words, so that warning alone is dropped.
void drop_failed_binding_warning(const gchar* domain, GLogLevelFlags level, const gchar* message,
                                 gpointer) {
  std::string_view text = message ? message : "";
  if (text.starts_with("Binding '") && text.ends_with("' failed!")) return;
  g_log_default_handler(domain, level, message, nullptr);
}

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  using GlobalShortcuts::GlobalShortcuts;

  Status init(App& app) override {
    if (auto status = GlobalShortcuts::init(app); !status) return status;
    static std::once_flag initialised;
    std::call_once(initialised, [] { keybinder_init(); });
    // Grabs by key code and exact modifiers: in "cooked" mode Shift would be taken as part of
    // the key (Shift+1 as "!") and the grab would never match.
    keybinder_set_use_cooked_accelerators(FALSE);
    return {};
  }

 protected:
  Status grab(const Shortcut& shortcut) override {
    auto accelerator = gtk_accelerator(shortcut);
    auto binding = std::make_unique<Binding>(Binding{this, shortcut.id});
    guint filter =
        g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_failed_binding_warning, nullptr);
    gboolean bound =
        keybinder_bind(accelerator.c_str(), &KeybinderShortcuts::on_key, binding.get());
    g_log_remove_handler(nullptr, filter);
    if (!bound)
      return fail(
          fmt::format("the X server refused to grab {}: another program holds it", accelerator));
    bindings_[shortcut.id] = {std::move(accelerator), std::move(binding)};
    return {};
  }

  Status ungrab(const Shortcut& shortcut) override {
    auto it = bindings_.find(shortcut.id);
    if (it == bindings_.end()) return {};
    keybinder_unbind(it->second.accelerator.c_str(), &KeybinderShortcuts::on_key);
    bindings_.erase(it);
    return {};
  }

 private:
  struct Binding {
    KeybinderShortcuts* self;
    uint32_t id;
  };
  struct Grab {
    std::string accelerator;
    std::unique_ptr<Binding> binding;
  };

  // keybinder passes on key presses only: releases never arrive.
  static void on_key(const char*, void* data) {
    auto* binding = static_cast<Binding*>(data);
    binding->self->deliver(binding->id, ShortcutState::pressed);
  }

  std::map<uint32_t, Grab> bindings_;  // main thread only
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_global_shortcuts(ShortcutHandler handler) {
  return std::make_unique<KeybinderShortcuts>(std::move(handler));
}

}  // namespace framework::gtk
