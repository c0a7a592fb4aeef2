// The desktop's services on a real display: key grabs through keybinder fired by xdotool and
// refused while another X client holds the keys, the tray's GTK menu, and the login entry as
// GLib's own desktop-file reader sees it.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "../support/eventually.hpp"
#include "framework/app.hpp"
#include "framework/gtk.hpp"
#include "framework/gtk_services.hpp"

// After the framework's headers: Xlib's Status macro would rewrite framework::Status.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace e2e {
namespace {

using namespace std::chrono_literals;
using framework::App;

// Becomes the app's identity in run_with and returns in the names the tests look for: the tray's
// icon folder and the login entry.
constexpr char kIdentifier[] = "com.tovalo.e2eservices";

// Builds an app with the services, runs its loop on this thread and the scenario on another;
// the app exits when the scenario returns.
void run_with(std::vector<std::unique_ptr<framework::Service>> services,
              const std::function<void(App&)>& scenario) {
  framework::Builder builder;
  for (auto& service : services) builder.service(std::move(service));
  framework::Context context;
  context.identity = {"Tovalo", "1.0.0", kIdentifier};
  auto app = builder.build(std::move(context), framework::gtk::make_backend());
  ASSERT_TRUE(app) << app.error();
  std::thread driver;
  int code = framework::run_until_exit(*app, [&](App& running, framework::RunEvent event) {
    if (event != framework::RunEvent::Ready) return;
    // The references stay valid because the thread is joined before run_with returns. A failed
    // ASSERT in the scenario only returns from the scenario, so exit still runs and the loop ends.
    driver = std::thread([&, running]() mutable {
      scenario(running);
      running.exit(0);
    });
  });
  // Without a Ready event no thread was started, and joining an empty one throws; leaving a
  // started one unjoined would end the process in its destructor.
  if (driver.joinable()) driver.join();
  EXPECT_EQ(code, 0);
}

// Presses seen by the handler, by shortcut id.
class Presses {
 public:
  void add(uint32_t id) {
    std::lock_guard lock(mutex_);
    ids_.push_back(id);
    changed_.notify_all();
  }
  // Counts the presses since the object was made, not since the last call, so the test waits for
  // 1, then 2, then 3. False means the limit passed with fewer than n.
  bool wait_for_count(size_t n, std::chrono::milliseconds limit = tovalo::testing::kStateWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ids_.size() >= n; });
  }
  std::vector<uint32_t> ids() {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> ids_;
};

// Waits for xdotool to end, but the press reaches the handler later through the app's loop, so
// callers wait for the count before they read the ids.
void key(const char* keys) {
  ASSERT_EQ(std::system((std::string("xdotool key ") + keys).c_str()), 0);
}

TEST(DesktopServices, KeyGrabsFireOnPressesAndClashWithOtherClients) {
  auto presses = std::make_shared<Presses>();
  std::vector<std::unique_ptr<framework::Service>> services;
  services.push_back(framework::gtk::make_global_shortcuts(
      [presses](App& app, const framework::Shortcut& s, framework::ShortcutState state) {
        EXPECT_TRUE(app.on_main_thread());
        EXPECT_EQ(state, framework::ShortcutState::pressed);
        presses->add(s.id);
      }));
  run_with(std::move(services), [&](App& app) {
    auto* shortcuts = app.service<framework::GlobalShortcuts>();
    ASSERT_NE(shortcuts, nullptr);
    auto summon = *framework::parse_shortcut("Super+Alt+Space");
    auto ask = *framework::parse_shortcut("Ctrl+Alt+G");

    ASSERT_TRUE(shortcuts->register_shortcut(summon));
    key("super+alt+space");
    ASSERT_TRUE(presses->wait_for_count(1)) << "the grab never fired";
    EXPECT_EQ(presses->ids(), std::vector<uint32_t>{summon.id});
    EXPECT_EQ(shortcuts->register_shortcut(summon).error(),
              "<Alt><Super>space is already registered");

    // Another client holds Ctrl+Alt+G on its own connection.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Window root = DefaultRootWindow(other);
    KeyCode g = XKeysymToKeycode(other, XK_g);
    // The X server refuses a key grab when a different client holds the same combination, so the
    // rival needs this second connection.
    XGrabKey(other, g, ControlMask | Mod1Mask, root, True, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests: without this round trip the app's grab could reach the server first
    // and succeed.
    XSync(other, False);
    EXPECT_EQ(shortcuts->register_shortcut(ask).error(),
              "the X server refused to grab <Control><Alt>g: another program holds it");
    XUngrabKey(other, g, ControlMask | Mod1Mask, root);
    XSync(other, False);
    XCloseDisplay(other);
    ASSERT_TRUE(shortcuts->register_shortcut(ask)) << "free once the other client let go";
    key("ctrl+alt+g");
    ASSERT_TRUE(presses->wait_for_count(2));
    EXPECT_EQ(presses->ids().back(), ask.id);

    // Released grabs fire nothing; registered again, they fire again.
    ASSERT_TRUE(shortcuts->unregister_all());
    EXPECT_TRUE(shortcuts->registered().empty());
    key("super+alt+space");
    // Two presses are on record, so a third would mean the released grab still fired. Passing
    // takes the whole wait, hence a limit far below the default.
    EXPECT_FALSE(presses->wait_for_count(3, 300ms));
    ASSERT_TRUE(shortcuts->register_shortcut(summon));
    key("super+alt+space");
    ASSERT_TRUE(presses->wait_for_count(3));
    EXPECT_EQ(presses->ids().back(), summon.id);
  });
}

// The label of every item of the menus the toolkit holds, mapped to the item.
std::map<std::string, GtkMenuItem*> menu_items() {
  // Call it on the main thread, as GTK requires. The item pointers are borrowed from the menus and
  // last only as long as those do; of two items with one label, the later stays.
  std::map<std::string, GtkMenuItem*> out;
  // GTK puts each menu in a toplevel window of its own, so the tray's menu is found here without
  // being opened.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && !GTK_IS_SEPARATOR_MENU_ITEM(i->data))
        if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)))
          out[label] = GTK_MENU_ITEM(i->data);
    g_list_free(items);
  }
  g_list_free(toplevels);
  return out;
}

TEST(DesktopServices, TrayMenuClicksReachTheHandlerAndMarksSetByTheProgramDont) {
  std::filesystem::path runtime = g_get_user_runtime_dir();
  std::vector<std::unique_ptr<framework::Service>> services;
  services.push_back(framework::gtk::make_tray());
  std::mutex mutex;
  std::vector<std::string> clicks;
  run_with(std::move(services), [&](App& app) {
    framework::TrayIconDefinition d;
    d.id = "main";
    d.tooltip = "Tovalo";
    d.icon = framework::Icon{std::vector<uint8_t>(4 * 4 * 4, 0xFF), 4, 4};
    d.themed_icon = "no-such-icon-in-any-theme";  // not installed: the pixels serve
    d.menu = {framework::MenuItem{"hello", "Hello \xE2\x80\xA6"},
              framework::CheckMenuItem{"check", "Check me", true, false},
              framework::MenuSeparator{}, framework::MenuItem{"off", "Disabled", false}};
    d.on_menu = [&](App& running, const framework::MenuEvent& event) {
      EXPECT_TRUE(running.on_main_thread());
      std::lock_guard lock(mutex);
      clicks.push_back(event.id);
    };
    auto icon = app.service<framework::Tray>()->build(std::move(d));
    ASSERT_TRUE(icon) << icon.error();
    auto check = icon->check_item("check");
    ASSERT_TRUE(check);

    size_t icon_files = 0;
    // Adds 1 for a folder that holds tray-main.png, where main is the icon's id, and 0 for one
    // without it, so a missing picture fails the check as a missing folder does.
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
      if (entry.path().filename().string().starts_with(std::string(kIdentifier) + "-tray-"))
        icon_files += std::filesystem::exists(entry.path() / "tray-main.png");
    EXPECT_EQ(icon_files, 1u);

    // The menu's widgets belong to the main thread. Activating an item emits its signal as a click
    // would, with no need to open the menu.
    ASSERT_TRUE(app.call_on_main([&] {
      auto items = menu_items();
      ASSERT_TRUE(items.count("Hello \xE2\x80\xA6") && items.count("Check me"));
      EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(items["Disabled"])));
      gtk_menu_item_activate(items["Hello \xE2\x80\xA6"]);
      gtk_menu_item_activate(items["Check me"]);
    }));
    EXPECT_EQ(check->checked(), true) << "a click toggles the mark";
    // Clears the mark from the program. If this counted as a click, a second "check" would turn up
    // in clicks below.
    ASSERT_TRUE(check->set_checked(false));
    EXPECT_EQ(check->checked(), false);
    ASSERT_TRUE(app.call_on_main([] {}));  // the posted clicks have run
    // Taken only after the call above: on_menu locks the same mutex on the main thread, so holding
    // it while waiting for that thread could block both.
    std::lock_guard lock(mutex);
    EXPECT_EQ(clicks, (std::vector<std::string>{"hello", "check"}));
  });
  for (const auto& entry : std::filesystem::directory_iterator(runtime))
    EXPECT_FALSE(entry.path().filename().string().starts_with(std::string(kIdentifier) + "-tray-"))
        << "the icon folder outlived the tray: " << entry.path();
}

// The program a launcher starts for the entry: GLib loads the file (refusing one whose program
// it can't find) and splits its command line as it does when launching.
std::string launched_program(const std::filesystem::path& entry) {
  // Returns the program's path only when the command line splits into exactly one argument.
  // Failures come back as texts in brackets, which differ from the expected paths, so the caller's
  // comparison fails and prints the reason.
  auto* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) return "(GLib refused the entry)";
  int argc = 0;
  char** argv = nullptr;
  std::string out = "(the command line doesn't split)";
  if (g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr)) {
    out = argc == 1 ? argv[0] : "(more than one argument)";
    g_strfreev(argv);
  }
  g_object_unref(info);
  return out;
}

TEST(DesktopServices, LoginEntryReadsBackThroughGlibsDesktopFiles) {
  std::vector<std::unique_ptr<framework::Service>> services;
  services.push_back(framework::gtk::make_autostart("Tovalo", {}));
  // XDG_CONFIG_HOME must be set, and to the folder the service uses. The entry must not exist yet,
  // since the scenario starts by expecting autostart to be off.
  auto entry = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" /
               (std::string(kIdentifier) + ".desktop");
  run_with(std::move(services), [&](App& app) {
    auto* autostart = app.service<framework::Autostart>();
    EXPECT_EQ(autostart->is_enabled(), false);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), true);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(launched_program(entry), exe);
    auto* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Tovalo");
    g_object_unref(info);
    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(autostart->is_enabled(), false);
  });

  // A program under a path full of the characters the Exec line must protect.
  auto dir = std::filesystem::path(std::getenv("HOME")) / "it's \"odd\" $HOME `id` a\\b;c&d";
  std::filesystem::create_directories(dir);
  auto program = dir / "to valo";
  // A real program has to be at the path, or GLib refuses the entry. copy_file throws if the
  // target exists, so HOME must be fresh for each run.
  std::filesystem::copy_file("/bin/true", program);
  auto text = framework::autostart_entry_text("Tovalo", program, {});
  ASSERT_TRUE(text) << text.error();
  framework::AutostartEntryFile file(entry);
  ASSERT_TRUE(file.write(*text));
  // The folder's and the program's names contain spaces, so an unprotected path would come back as
  // more than one argument; a quote or backslash escaped wrongly would change the text or stop it
  // splitting.
  EXPECT_EQ(launched_program(entry), program.string()) << *text;
}

}  // namespace
}  // namespace e2e
