// The tray as an Ayatana AppIndicator. The indicator registers with a StatusNotifier host when
// one runs and otherwise shows an XEmbed icon; either way creating it cannot fail. It reads its
// image from the icon theme or a file: a themed icon is used by name when the desktop's theme has
// it (an installed copy); otherwise the icon's pixels are written to a private folder that lives
// as long as the tray. That file is named by its absolute path: with an icon theme path instead,
// the XEmbed fallback of libayatana-appindicator 0.5 reads past the end of the toolkit's search
// path list and crashes.

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/app.hpp"
#include "framework/gtk_services.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

namespace {

// The check item of a built menu; the mark is set on the main thread with the click handler
// blocked, so a mark set by the program is not taken for the user's click.
class GtkCheckMark final : public CheckMarkControl {
 public:
  GtkCheckMark(std::weak_ptr<detail::AppCore> core, GtkCheckMenuItem* item)
      : core_(std::move(core)), item_(item) {}
  void set_handler(gulong handler) { handler_ = handler; }

  Status set_checked(bool checked) override {
    auto core = core_.lock();
    if (!core) return fail("the tray is gone");
    return App(core).call_on_main([&] {
      g_signal_handler_block(item_, handler_);
      gtk_check_menu_item_set_active(item_, checked);
      g_signal_handler_unblock(item_, handler_);
    });
  }

  Result<bool> checked() const override {
    auto core = core_.lock();
    if (!core) return fail("the tray is gone");
    return App(core).call_on_main([&] { return gtk_check_menu_item_get_active(item_) != FALSE; });
  }

 private:
  std::weak_ptr<detail::AppCore> core_;
  GtkCheckMenuItem* item_;  // owned by the menu, which the tray keeps for the life of the process
  gulong handler_ = 0;
};

class AppIndicatorTray final : public Tray {
 public:
  ~AppIndicatorTray() override { remove_icon_files(); }

  // The indicators and menus stay: check marks may still be looked at until the process ends.
  void shutdown() override {
    for (auto& icon : icons_)
      app_indicator_set_status(icon.indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    remove_icon_files();
  }

 protected:
  Result<TrayIcon> build_icon(TrayIconDefinition definition) override {
    auto core_ptr = core().lock();
    if (!core_ptr) return fail("the tray service isn't running");
    Built built;
    std::string icon_name;
    if (in_icon_theme(definition.themed_icon)) {
      icon_name = definition.themed_icon;
    } else if (definition.icon) {
      auto dir =
          write_icon(App(core_ptr).context().identity.identifier, definition.id, *definition.icon);
      if (!dir) return fail(dir.error());
      built.icon_dir = *dir;
      icon_name = (*dir / icon_file_name(definition.id)).string();
    }

    built.handler = std::make_shared<MenuHandler>(std::move(definition.on_menu));
    built.menu = gtk_menu_new();
    TrayIcon::CheckItems checks;
    for (const auto& entry : definition.menu) {
      GtkWidget* widget = nullptr;
      const std::string* id = nullptr;
      std::shared_ptr<GtkCheckMark> mark;
      if (auto* item = std::get_if<MenuItem>(&entry)) {
        widget = gtk_menu_item_new_with_label(item->label.c_str());
        gtk_widget_set_sensitive(widget, item->enabled);
        id = &item->id;
      } else if (auto* check = std::get_if<CheckMenuItem>(&entry)) {
        widget = gtk_check_menu_item_new_with_label(check->label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), check->checked);
        gtk_widget_set_sensitive(widget, check->enabled);
        id = &check->id;
        mark = std::make_shared<GtkCheckMark>(core(), GTK_CHECK_MENU_ITEM(widget));
        checks.emplace(check->id, CheckMenuItemHandle(mark));
      } else {
        widget = gtk_separator_menu_item_new();
      }
      if (id) {
        auto binding = std::make_unique<Binding>(Binding{this, *id, built.handler});
        gulong handler = g_signal_connect(
            widget, "activate", G_CALLBACK(&AppIndicatorTray::on_activate), binding.get());
        if (mark) mark->set_handler(handler);
        built.bindings.push_back(std::move(binding));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(built.menu), widget);
    }
    gtk_widget_show_all(built.menu);

    built.indicator.reset(app_indicator_new(definition.id.c_str(), icon_name.c_str(),
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!built.indicator) {
      gtk_widget_destroy(built.menu);
      remove_dir(built.icon_dir);
      return fail("the tray icon could not be made");
    }
    // The indicator has no tooltip of its own; hosts show its title in its place.
    app_indicator_set_title(built.indicator.get(), definition.tooltip.c_str());
    app_indicator_set_menu(built.indicator.get(), GTK_MENU(built.menu));
    app_indicator_set_status(built.indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    icons_.push_back(std::move(built));
    return TrayIcon(definition.id, std::move(checks));
  }

 private:
  struct Binding {
    AppIndicatorTray* tray;
    std::string id;
    std::shared_ptr<MenuHandler> handler;
  };
  struct Built {
    GObjectPtr<AppIndicator> indicator;
    GtkWidget* menu = nullptr;
    std::shared_ptr<MenuHandler> handler;
    std::vector<std::unique_ptr<Binding>> bindings;
    std::filesystem::path icon_dir;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    binding->tray->dispatch(*binding->handler, binding->id);
  }

  static bool in_icon_theme(const std::string& name) {
    return !name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str());
  }

  static std::string icon_file_name(const std::string& id) { return "tray-" + id + ".png"; }

  // <runtime dir>/<identifier>-tray-XXXXXX/tray-<id>.png, the folder private to the user.
  static Result<std::filesystem::path> write_icon(const std::string& identifier,
                                                  const std::string& id, const Icon& icon) {
    std::filesystem::path parent = g_get_user_runtime_dir();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    std::string pattern = (parent / (identifier + "-tray-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      return fail(fmt::format("can't make a folder for the tray icon: {}", std::strerror(errno)));
    std::filesystem::path dir = pattern;
    auto file = dir / icon_file_name(id);
    auto pixbuf = adopt(
        gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                 static_cast<int>(icon.width) * 4, nullptr, nullptr));
    GError* raw_error = nullptr;
    if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw_error, nullptr)) {
      GErrorPtr error(raw_error);
      remove_dir(dir);
      return fail(fmt::format("can't write the tray icon {}: {}", file.string(),
                              error ? error->message : "the image can't be made"));
    }
    return dir;
  }

  static void remove_dir(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void remove_icon_files() {
    for (auto& icon : icons_) {
      remove_dir(icon.icon_dir);
      icon.icon_dir.clear();
    }
  }

  std::vector<Built> icons_;  // main thread only
};

}  // namespace

std::unique_ptr<Tray> make_tray() { return std::make_unique<AppIndicatorTray>(); }

}  // namespace framework::gtk
