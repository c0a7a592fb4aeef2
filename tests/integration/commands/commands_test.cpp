// The dispatcher, the bridge's and the settings module's commands, and the notification
// handling, against a real App on the headless backend: pages play their calls and read the
// events they were sent.

#include "settings/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "commands/bodies.hpp"
#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "fake_browser.hpp"
#include "fake_notifying_apps.hpp"
#include "headless_app.hpp"
#include "settings/json.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "watchers/notifications.hpp"

namespace tovalo {
namespace {

namespace fs = std::filesystem;
using framework::Result;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the raw bytes with no newline translation, so files can be compared exactly. A file that
// can't be opened comes back as an empty string, so tests check existence separately.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a test can vary about start(). With recent_apps false no RecentApps is managed, and a
// command that needs it has to answer with an error.
struct Options {
  bool recent_apps = true;
  std::vector<std::string> seen_apps;  // written to seen-apps.json before start
};

// Gives each test its own directory, fakes and app. The constructor only prepares the directory; a
// test calls start() before call(), listen() or received(), because those go through host_, which
// is null until then.
class Commands : public ::testing::Test {
 protected:
  Commands() {
    // The process id separates test processes running at once, and the counter separates tests
    // within one process: process 4242 uses tovalo-commands-4242-0, then tovalo-commands-4242-1.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("tovalo-commands-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids get reused, so a directory left behind by an earlier run could carry the same
    // name and bring its old settings.json into a test that expects a fresh profile.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Commands() override {
    // Members are destroyed only after this body has run, so the app is shut down by hand here;
    // otherwise it would still be up while its directory is being deleted.
    host_.reset();
    // The error_code overload doesn't throw on a file system error. An exception leaving a
    // destructor would end the whole test process.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Builds the app with both command modules on top of the fakes. The seen-apps file has to be
  // written first, since RecentApps is filled from it while the app is being built. The return
  // type is void because ASSERT_TRUE needs that.
  void start(Options options = {}) {
    if (!options.seen_apps.empty()) save_recent_apps(dir_ / "seen-apps.json", options.seen_apps);
    framework::Context context = build_context({});
    // Only the settings window is added here. The tests also play a page called "nubo", which this
    // function doesn't add itself.
    framework::WindowDefinition settings_window;
    settings_window.label = kSettingsLabel;
    settings_window.url = "settings.html";
    context.windows.push_back(settings_window);

    // The fixture shares ownership of the store the app manages, so a test can add apply steps,
    // swap save steps or take a snapshot on the very object the commands use.
    store_ = std::make_shared<SettingsStore>(settings_file(), load_settings(settings_file()));
    auto bodies = std::make_shared<CommandBodies>();
    add_bridge_commands(*bodies, browser_);
    add_settings_commands(*bodies);
    add_notifying_apps_command(*bodies, apps_);
    // The callback captures by reference, options and bodies included, so it must have run before
    // start() returns.
    host_ = std::make_unique<testing::HeadlessApp>(context, [&](framework::Builder& b) {
      b.manage(std::make_shared<Outbox>());
      b.manage(store_);
      if (options.recent_apps)
        b.manage(std::make_shared<RecentApps>(dir_ / "seen-apps.json",
                                              read_recent_apps(dir_ / "seen-apps.json")));
      // Managed as app state, which lets a test fetch the same table through
      // state<CommandBodies>() and add a body after the start.
      b.manage(bodies);
      b.invoke_handler(invoke_handler);
    });
    ASSERT_TRUE(host_->built()) << host_->build_error();
  }

  fs::path settings_file() const { return dir_ / "settings.json"; }

  // Plays a page's call and waits for its outcome: either the reply's JSON or the error text the
  // page would get. Without args the page sends an empty object.
  Result<Json> call(std::string_view window, std::string cmd, Json args = Json::object()) {
    return host_->call(window, std::move(cmd), std::move(args));
  }

  // Subscribes a page through the event plugin's own command. The static counter gives each
  // subscription a new handler number, across tests too, so two listeners never share one.
  void listen(std::string_view window, const std::string& event) {
    static uint64_t handler = 1;
    auto id = call(window, "plugin:event.listen", {{"event", event}, {"handler", handler++}});
    ASSERT_TRUE(id) << id.error();
  }

  // The events a page has received so far, as (name, payload).
  std::vector<std::pair<std::string, Json>> received(std::string_view window) {
    // Drains pending work first, so events already on their way are counted. The list is
    // cumulative and nothing clears it, which is why tests compare growing totals such as 1 and
    // then 2.
    host_->drain();
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& d : host_->backend().deliveries(*host_->backend().find(window)))
      out.emplace_back(d.event, d.payload);
    return out;
  }

  fs::path dir_;
  std::shared_ptr<platform::FakeBrowser> browser_ = std::make_shared<platform::FakeBrowser>();
  std::shared_ptr<platform::FakeNotifyingApps> apps_ =
      std::make_shared<platform::FakeNotifyingApps>();
  std::shared_ptr<SettingsStore> store_;
  std::unique_ptr<testing::HeadlessApp> host_;
};

TEST_F(Commands, AFreshProfileGetsTheDefaults) {
  start();
  auto reply = call("settings", "get_settings");
  ASSERT_TRUE(reply) << reply.error();
  std::string compact;
  serialize_settings(default_settings(), compact);
  // Comparing text rather than JSON values also pins the member order and the way numbers are
  // written.
  EXPECT_EQ(reply->dump(), compact);
  EXPECT_TRUE(call("nubo", "get_settings")) << "both pages may ask";
  EXPECT_FALSE(fs::exists(settings_file())) << "reading never writes";
}

TEST_F(Commands, SetSettingsSavesStoresAppliesInOrderAndAnnounces) {
  std::vector<std::string> steps;
  start();
  // Registers a step that logs its name and the offset it was handed. The default result is a
  // success.
  auto step = [&](ApplyStep which, std::string name, framework::Status result = {}) {
    // name and result are copied because they belong to this call of step, while the stored
    // callback runs later, during set_settings. The log itself is shared by reference.
    store_->add_apply_step(which, [&steps, name, result](const framework::App&, const Settings& s) {
      // std::to_string prints a floating-point value with six decimals, so a step that sees 13
      // logs "13.000000". A step handed the raw 12.6 would show up as "12.600000".
      steps.push_back(name + " " + std::to_string(s.display.top_offset));
      return result;
    });
  };
  // Added out of order on purpose: they run in the fixed order.
  step(ApplyStep::shortcuts, "shortcuts");
  // Fails in the middle of the order, so the shortcuts step after it proves that a failure doesn't
  // end the run.
  step(ApplyStep::placement, "placement", framework::fail("no monitor found"));
  step(ApplyStep::calendar, "calendar");
  step(ApplyStep::now_playing, "now_playing");
  step(ApplyStep::ignored_players, "ignored_players");
  listen("settings", "settings:changed");
  listen("nubo", "settings:changed");

  ::testing::internal::CaptureStderr();
  auto reply = call("settings", "set_settings",
                    {{"settings",
                      {{"display", {{"topOffset", 12.6}, {"future", 1}}},
                       {"notifications", {{"blockedApps", {" Slack ", "slack"}}}}}}});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply) << reply.error();

  // What the input should turn into: 12.6 is rounded to 13, the unknown member "future" is
  // dropped, and " Slack " and "slack" become one trimmed entry that keeps the first spelling.
  Settings want = default_settings();
  want.display.top_offset = 13;
  want.notifications.blocked_apps = {"Slack"};
  EXPECT_EQ(*reply, settings_to_json(want)) << "the record as stored, not as sent";
  EXPECT_EQ(read_file(settings_file()), pretty_settings(want));
  // Saving goes through a temporary file beside the real one; after a success it must be gone.
  EXPECT_FALSE(fs::exists(settings_file().string() + ".tmp"));
  EXPECT_EQ(*call("nubo", "get_settings"), settings_to_json(want));
  EXPECT_THAT(
      steps, ElementsAre("calendar 13.000000", "ignored_players 13.000000", "now_playing 13.000000",
                         "placement 13.000000", "shortcuts 13.000000"));
  // An exact match: the failed step is reported here and not in the reply, and the four successful
  // steps print nothing.
  EXPECT_EQ(err, "tovalo: placement failed: no monitor found\n");
  for (auto page : {"settings", "nubo"}) {
    SCOPED_TRACE(page);
    EXPECT_THAT(received(page), ElementsAre(std::pair<std::string, Json>("settings:changed",
                                                                         settings_to_json(want))));
  }

  // A write that changes nothing still saves, applies and announces.
  fs::remove(settings_file());
  // The log is emptied and the file was removed just above, so what appears next can only come
  // from the second write. The received events can't be reset, hence 2 below.
  steps.clear();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(call("settings", "set_settings", {{"settings", settings_to_json(want)}}));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(settings_file()));
  EXPECT_EQ(steps.size(), 5u);
  EXPECT_EQ(received("settings").size(), 2u);
}

TEST_F(Commands, AStepThatThrowsDoesNotStopTheOthers) {
  start();
  bool shortcuts = false;
  // The return type has to be spelled out: a lambda that only throws would be deduced as returning
  // void.
  store_->add_apply_step(ApplyStep::now_playing,
                         [](const framework::App&, const Settings&) -> framework::Status {
                           throw std::runtime_error("the media watcher is gone");
                         });
  // Not every throw is a std::exception.
  store_->add_apply_step(
      ApplyStep::calendar,
      [](const framework::App&, const Settings&) -> framework::Status { throw 42; });
  store_->add_apply_step(ApplyStep::shortcuts, [&](const framework::App&, const Settings&) {
    shortcuts = true;
    return framework::Status{};
  });
  listen("settings", "settings:changed");
  ::testing::internal::CaptureStderr();
  // An empty object is a valid record. The calendar message comes first although that step was
  // added second, because steps run in their fixed order and not in the order of registration.
  auto reply = call("settings", "set_settings", {{"settings", Json::object()}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: applying the settings: unknown error\n"
            "tovalo: applying the settings: the media watcher is gone\n");
  // Neither throw reaches the page: the reply is a success, the last step ran and the change was
  // announced once.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(shortcuts);
  EXPECT_EQ(received("settings").size(), 1u);
}

TEST_F(Commands, SetSettingsWithBadArgumentsChangesNothing) {
  start();
  listen("settings", "settings:changed");
  // Pairs of arguments and the exact error. An absent argument and an explicit null get different
  // errors. A fault deeper inside still names the argument "settings", but the expected type is
  // the inner one, such as Display. An array is refused here for its length.
  const struct {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), framework::missing_argument_error("set_settings", "settings")},
      {{{"settings", nullptr}},
       framework::invalid_argument_error("set_settings", "settings",
                                         "invalid type: null, expected struct Settings")},
      {{{"settings", "x"}},
       framework::invalid_argument_error("set_settings", "settings",
                                         "invalid type: string, expected struct Settings")},
      {{{"settings", 3}},
       framework::invalid_argument_error("set_settings", "settings",
                                         "invalid type: integer `3`, expected struct Settings")},
      {{{"settings", {{"display", true}}}},
       framework::invalid_argument_error("set_settings", "settings",
                                         "invalid type: boolean `true`, expected struct Display")},
      {{{"settings", Json::parse("[{},{},{},{},{},{},{}]")}},
       framework::invalid_argument_error(
           "set_settings", "settings",
           "invalid length 7, expected struct Settings with at most 6 elements")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto reply = call("settings", "set_settings", c.args);
    // Must be fatal, since the next line reads error(), which only a failed result has.
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
  // The directory started without a settings file, so any file here would mean that a refused call
  // had got as far as saving.
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(*call("settings", "get_settings"), settings_to_json(default_settings()));
  EXPECT_TRUE(received("settings").empty());
}

TEST_F(Commands, ASaveFailureLeavesTheFileTheRecordAndThePagesAsTheyWere) {
  start();
  int applied = 0;
  // Counts the runs of the apply step, to show that a failed save stops before applying.
  store_->add_apply_step(ApplyStep::calendar, [&](const framework::App&, const Settings&) {
    ++applied;
    return framework::Status{};
  });
  listen("settings", "settings:changed");
  // A good write comes first, so that the failures below have a known file, record and event count
  // to leave untouched.
  ASSERT_TRUE(call("settings", "set_settings", {{"settings", {{"display", {{"scale", 1.2}}}}}}));
  const std::string saved = read_file(settings_file());

  // The temporary file can't be written.
  fs::create_directory(settings_file().string() + ".tmp");
  // A directory now sits at the temporary file's path, so opening it for writing fails with "Is a
  // directory". Unlike removed permissions, this also works when the tests run as root.
  auto reply = call("settings", "set_settings", {{"settings", {{"display", {{"scale", 0.9}}}}}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "can't save settings: Is a directory");
  EXPECT_EQ(read_file(settings_file()), saved);
  EXPECT_EQ(call("settings", "get_settings")->at("display").at("scale"), 1.2);
  // Still 1 from the first write: saving comes before applying and announcing, so a failed save
  // reaches neither.
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(received("settings").size(), 1u) << "no settings:changed for the failed write";

  // The rename fails: the complete temporary file is left, settings.json is whole.
  fs::remove(settings_file().string() + ".tmp");
  // Starts from the real steps and replaces just the rename, so the temporary file is really
  // written before the failure.
  SaveSteps steps = system_save_steps();
  steps.replace_file = [](const auto&, const auto&) -> framework::Status {
    return framework::fail("Input/output error");
  };
  store_->set_save_steps(steps);
  reply = call("settings", "set_settings", {{"settings", {{"display", {{"scale", 0.9}}}}}});
  EXPECT_EQ(reply.error(), "can't save settings: Input/output error");
  EXPECT_EQ(read_file(settings_file()), saved);
  EXPECT_EQ(call("settings", "get_settings")->at("display").at("scale"), 1.2);
}

TEST_F(Commands, TheDropWriterRunsOnTheMainThreadAndKeepsTheNameAsGiven) {
  start();
  listen("settings", "settings:changed");
  std::thread::id applied_on;
  store_->add_apply_step(ApplyStep::shortcuts, [&](const framework::App&, const Settings&) {
    applied_on = std::this_thread::get_id();
    return framework::Status{};
  });
  // Called off the main thread, as a watcher would. The record is read right after join(), so the
  // call has to complete the write before it returns. The spaces around the name are there to show
  // that it isn't trimmed, unlike the blocked apps.
  std::thread watcher([&] { set_display_monitor(host_->app(), " HDMI-2 "); });
  watcher.join();
  EXPECT_EQ(store_->snapshot().display.monitor, " HDMI-2 ");
  EXPECT_EQ(parse_settings(read_file(settings_file()))->display.monitor, " HDMI-2 ");
  // Asks the app which thread is its main one, rather than assuming it is the thread running the
  // test.
  auto main_thread = host_->app().call_on_main([] { return std::this_thread::get_id(); });
  EXPECT_EQ(applied_on, *main_thread);
  ASSERT_EQ(received("settings").size(), 1u);

  fs::create_directory(settings_file().string() + ".tmp");
  ::testing::internal::CaptureStderr();
  // This caller has no page to answer, so the save failure goes to stderr. The old name stays and
  // no second event is sent.
  std::thread([&] { set_display_monitor(host_->app(), "DP-1"); }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tovalo: can't save settings: Is a directory\n");
  EXPECT_EQ(store_->snapshot().display.monitor, " HDMI-2 ");
  EXPECT_EQ(received("settings").size(), 1u);
}

TEST_F(Commands, UnknownNamesGetTheFrameworksNotFound) {
  start();
  // Outside the protocol, and in the protocol but with no module registered yet.
  for (std::string name :
       {"nubo_ready ", "Nubo_ready", "", "media_command", "install_update", "calendar_refresh"}) {
    SCOPED_TRACE(name);
    auto reply = call("nubo", name);
    ASSERT_FALSE(reply);
    // Names match exactly, without trimming or case folding, and a known name without a body gives
    // the same error as an unknown one.
    EXPECT_EQ(reply.error(), framework::not_found_error(name));
  }
}

// What the bridge reports about repeated members reaches the decoding: a page that sent
// {"decision":{"deny":null,"allow":null,"deny":null}} must not have it read as one member.
TEST_F(Commands, RepeatedMembersReportedByTheBridgeAreRefused) {
  start();
  std::vector<std::string> decided;
  host_->app().state<CommandBodies>().add(
      "resolve_permission", {}, [&](framework::App&, const CommandArgs& args) -> Result<Json> {
        decided.push_back(args.word("decision"));
        return nullptr;
      });
  // Builds the request by hand, because call() has no way to pass the list of repeated members.
  auto send = [&](std::vector<std::string> repeated) {
    std::promise<Result<Json>> reply;
    // The request is handled on the app's own thread. The lambdas use this function's locals by
    // reference, which holds because get() below blocks until the reply is set.
    host_->app().post([&] {
      // The parsed value holds a single "deny", just as it would after duplicates were merged, so
      // only the list of paths can reveal the repetition.
      framework::CommandRequest request{
          "resolve_permission", Json{{"id", "claude-1"}, {"decision", {{"deny", nullptr}}}}, "nubo",
          framework::Reply([&](Result<Json> r) { reply.set_value(std::move(r)); }),
          std::move(repeated)};
      EXPECT_TRUE(invoke_handler(host_->app(), request));
    });
    return reply.get_future().get();
  };
  EXPECT_EQ(send({"/decision"}).error(),
            framework::invalid_argument_error(
                "resolve_permission", "decision",
                "invalid type: map with a repeated member, expected enum PermissionDecision"));
  EXPECT_TRUE(decided.empty());
  // The same arguments without a reported repetition pass, and the object {"deny":null} is read as
  // the word "deny".
  EXPECT_EQ(*send({}), nullptr);
  EXPECT_THAT(decided, ElementsAre("deny"));
}

TEST_F(Commands, AMissingStateIsTheRegistryError) {
  start({.recent_apps = false});
  auto reply = call("settings", "recent_notification_apps");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), framework::registry_error("recent_notification_apps", "recent"));
}

TEST_F(Commands, EventsHeldUntilNuboReadyArriveOnceInOrder) {
  start();
  // The page listens before anything is emitted, so the empty list further down means the events
  // were held and not that nobody was subscribed.
  for (auto event : {"nubo:notification", "nubo:media", "nubo:ask"}) listen("nubo", event);
  std::thread background([&] {
    post_notice(host_->app(), "First", "one");
    for (int i = 0; i < 5; ++i) emit_media(host_->app(), Json{{"title", std::to_string(i)}});
    emit_signal(host_->app(), "nubo:ask");
    post_notice(host_->app(), "Second", "");
  });
  background.join();
  EXPECT_TRUE(received("nubo").empty()) << "held until the page is ready";

  auto ready = call("nubo", "nubo_ready");
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_EQ(*ready, nullptr);
  auto events = received("nubo");
  // One notice, five media events, one signal and one more notice: 1 + 5 + 1 + 1 = 8, at indexes
  // 0, 1 to 5, 6 and 7.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[0].first, "nubo:notification");
  const Json& first = events[0].second;
  EXPECT_THAT(first["id"].get<std::string>(), StartsWith("tovalo-"));
  // The id varies, so the text is compared from the "app" member onwards. That also fixes the
  // order of the members.
  EXPECT_EQ(first.dump().substr(first.dump().find(",\"app\"")),
            R"(,"app":"Tovalo","title":"First","body":"one","icon":null})");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events[1 + i].first, "nubo:media");
    EXPECT_EQ(events[1 + i].second, Json({{"title", std::to_string(i)}}));
  }
  // A signal carries no data and arrives with a null payload.
  EXPECT_EQ(events[6], (std::pair<std::string, Json>("nubo:ask", nullptr)));
  EXPECT_EQ(events[7].second["body"], "");
  // Skips the 7 characters of "tovalo-" and compares numbers: as text, "tovalo-10" would sort
  // before "tovalo-9".
  auto number = [](const Json& n) { return std::stoull(n["id"].get<std::string>().substr(7)); };
  EXPECT_LT(number(first), number(events[7].second));

  EXPECT_EQ(*call("nubo", "nubo_ready"), nullptr) << "a second ready delivers nothing";
  EXPECT_EQ(received("nubo").size(), 8u);
  emit_signal(host_->app(), "nubo:ask");
  EXPECT_EQ(received("nubo").size(), 9u) << "ready from now on";
}

TEST_F(Commands, OpenLinkAndCopyText) {
  start();
  // The browser gets the normalised address, with scheme and host in lower case and a slash for
  // the empty path. The extra "target" argument is ignored.
  EXPECT_EQ(*call("nubo", "open_link", {{"url", "HTTPS://Example.com"}, {"target", "_blank"}}),
            nullptr);
  EXPECT_THAT(browser_->opened(), ElementsAre("https://example.com/"));
  for (const char* url : {"http://example.com/", "mailto:a@b.c", "word"}) {
    auto reply = call("settings", "open_link", {{"url", url}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "only https links can be opened");
  }
  // A valid link the browser turns down gets its own error text, and the fake doesn't list it as
  // opened, so the count stays 1.
  browser_->refuse(true);
  EXPECT_EQ(call("nubo", "open_link", {{"url", "https://a.test/"}}).error(),
            "couldn't open the browser");
  EXPECT_EQ(browser_->opened().size(), 1u);

  EXPECT_EQ(*call("nubo", "copy_text", {{"text", "h\u00e9 </script>"}}), nullptr);
  EXPECT_EQ(host_->backend().clipboard(), "h\u00e9 </script>");
  auto bad = call("nubo", "copy_text", {{"text", 42}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), framework::invalid_argument_error(
                             "copy_text", "text", "invalid type: integer `42`, expected a string"));
  // The refused call left the earlier text on the clipboard.
  EXPECT_EQ(host_->backend().clipboard(), "h\u00e9 </script>");
}

TEST_F(Commands, RecentNotificationAppsAsLoaded) {
  start({.seen_apps = {"Teams", " odd ", "teams"}});
  // Loading keeps the list as it is in the file: the spaces around " odd " and the entry differing
  // only in case both survive.
  EXPECT_EQ(*call("settings", "recent_notification_apps"), Json({"Teams", " odd ", "teams"}));
}

TEST_F(Commands, NotifyingAppsRepliesEveryFailureAsAnEmptyList) {
  start();
  apps_->set_apps({"Alpha", "beta"});
  EXPECT_EQ(*call("settings", "notifying_apps"), Json({"Alpha", "beta"}));
  // Fails just the next enumeration. The page can't tell that from a system with no notifying
  // apps, since both reply an empty list.
  apps_->fail_next(1);
  EXPECT_EQ(*call("settings", "notifying_apps"), Json::array());
  EXPECT_EQ(*call("settings", "notifying_apps"), Json({"Alpha", "beta"})) << "the next call works";
  apps_->set_apps({});
  EXPECT_EQ(*call("settings", "notifying_apps"), Json::array());
}

TEST_F(Commands, NotifyingAppsNeverHoldsUpOtherCommands) {
  start();
  apps_->set_apps({"A"});
  apps_->hold(true);
  auto window = *host_->backend().find("settings");
  // page_call returns a future at once, whereas call() waits for the reply and would block here
  // for as long as the fake holds its callers.
  auto first = host_->backend().page_call(window, "notifying_apps", Json::object());
  auto second = host_->backend().page_call(window, "notifying_apps", Json::object());
  // Without this wait get_settings could be answered before the enumerations had begun, and the
  // check would prove nothing.
  apps_->wait_for_calls(2);  // both enumerations are running, each on a thread of its own
  auto threads = apps_->threads();
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_TRUE(call("settings", "get_settings")) << "answered while both enumerations wait";
  apps_->hold(false);
  // A bounded wait: if an enumeration never finishes, the test fails here and doesn't hang in
  // get() below.
  ASSERT_EQ(first.wait_for(testing::kStateWait), std::future_status::ready);
  ASSERT_EQ(second.wait_for(testing::kStateWait), std::future_status::ready);
  EXPECT_EQ(*first.get(), Json({"A"}));
  EXPECT_EQ(*second.get(), Json({"A"}));
}

TEST_F(Commands, MirroredNotificationsRespectTheBlockedApps) {
  start({.seen_apps = {"Discord", "Slack"}});
  ASSERT_TRUE(call("settings", "set_settings",
                   {{"settings", {{"notifications", {{"blockedApps", {"Slack"}}}}}}}));
  listen("nubo", "nubo:notification");
  // Once the page is ready, notifications are no longer held back, so the counts below show the
  // filtering alone.
  ASSERT_TRUE(call("nubo", "nubo_ready"));
  // Reads the file afresh each time, so the checks cover what was saved and not just the list in
  // memory.
  auto seen = [&] { return read_recent_apps(dir_ / "seen-apps.json"); };

  std::thread watcher([&] {
    // Matches the blocked "Slack" despite the case and the surrounding spaces.
    handle_os_notification(host_->app(), notify::Toast{" SLACK ", "blocked", "", std::nullopt});
    handle_os_notification(host_->app(),
                           notify::Toast{"Mail", "Hi", "there", "data:image/png;base64,AA=="});
    handle_os_notification(host_->app(), notify::Toast{" Teams ", "t", "b", std::nullopt});
    handle_os_notification(host_->app(), notify::Toast{" \u3000", "blank", "", std::nullopt});
  });
  watcher.join();
  auto events = received("nubo");
  ASSERT_EQ(events.size(), 3u) << "the blocked app shows nothing";
  EXPECT_THAT(events[0].second["id"].get<std::string>(), StartsWith("os-"));
  EXPECT_EQ(events[0].second.dump().substr(events[0].second.dump().find(",\"app\"")),
            R"(,"app":"Mail","title":"Hi","body":"there","icon":"data:image/png;base64,AA=="})");
  EXPECT_EQ(events[1].second["app"], " Teams ") << "the card keeps the app's text as received";
  EXPECT_EQ(events[2].second["app"], " \u3000") << "a blank app is mirrored, never recorded";
  // Each app goes to the front, trimmed, and replaces an entry that differs only in case. From
  // Discord, Slack the list becomes SLACK, Discord, then Mail, SLACK, Discord, then Teams, Mail,
  // SLACK, Discord. The app made of a space and U+3000 counts as blank.
  EXPECT_EQ(seen(), (std::vector<std::string>{"Teams", "Mail", "SLACK", "Discord"}))
      << "the blocked app is recorded all the same";
  // The list the command replies from and the file have to agree.
  EXPECT_EQ(*call("settings", "recent_notification_apps"), Json(seen()));

  ASSERT_TRUE(
      call("settings", "set_settings", {{"settings", {{"notifications", {{"enabled", false}}}}}}));
  std::thread([&] {
    // With mirroring off, Zoom gets no card but is still recorded.
    handle_os_notification(host_->app(), notify::Toast{"Zoom", "z", "", std::nullopt});
    handle_os_notification(host_->app(), notify::ExistingApps{{"A", "B"}});
    handle_os_notification(host_->app(), notify::Unavailable{"access was denied"});
  }).join();
  events = received("nubo");
  ASSERT_EQ(events.size(), 4u) << "mirroring off: only the program's notice";
  // The prefix tells the two sources apart: "os-" for a mirrored notification, "tovalo-" for the
  // program's own notice, which the enabled setting doesn't silence.
  EXPECT_THAT(events[3].second["id"].get<std::string>(), StartsWith("tovalo-"));
  EXPECT_EQ(events[3].second["title"], "Notifications unavailable");
  EXPECT_EQ(events[3].second["body"], "access was denied");
  // The existing apps A and B are put in front one after the other, so the list now starts B, A,
  // Zoom.
  EXPECT_EQ(seen().front(), "B");
  EXPECT_EQ(seen()[2], "Zoom");
}

}  // namespace
}  // namespace tovalo
