// The broker inside a running application on the headless backend: its events reach the nubo
// page through the Outbox, the command bodies work on the user's files, and the setup step's
// start function makes the token file and registers the Broker.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/runtime.hpp"
#include "broker/commands.hpp"
#include "broker/install.hpp"
#include "broker/start.hpp"
#include "broker_peer.hpp"
#include "events/outbox.hpp"
#include "headless_app.hpp"
#include "nubo_context.hpp"
#include "temp_dir.hpp"

namespace tovalo::broker {
namespace {

using namespace test_support;
using tovalo::testing::HeadlessApp;
using tovalo::testing::TempDir;

// Runs the broker inside a headless app and watches it from both ends: a socket peer or a settings
// file on one side, the events the nubo page received on the other. The Outbox holds events until
// it is flushed, so a test that expects deliveries calls listen, then flush, then waits with
// delivered(). Tests whose code finds its files through HOME or XDG_CONFIG_HOME point that
// variable at a temporary directory first, which keeps them away from the user's real files.
framework::Context test_context() {
  auto c = testing::nubo_context("test.tovalo.broker");
  c.grants["core:event:allow-unlisten"] = {{"nubo"}, true};
  return c;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied at once, since setenv may invalidate the pointer getenv returned. A variable that
    // wasn't set leaves old_ empty, and the destructor then unsets it instead of giving it an
    // empty value.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Not copied: the name must outlive the object, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

class BrokerInApp : public ::testing::Test {
 protected:
  // Declared before host, so it is destroyed after the app and outlives it.
  TempDir tmp;
  HeadlessApp host{test_context(),
                   [](framework::Builder& b) { b.manage(std::make_shared<Outbox>()); }};

  framework::WindowId nubo() { return *host.backend().find("nubo"); }

  void listen(const char* event, uint64_t handler) {
    auto id = host.call("nubo", "plugin:event.listen",
                        {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", handler}});
    ASSERT_TRUE(id) << id.error();
  }

  // The payloads the page got for an event, waiting until there are at least `n`.
  std::vector<Json> delivered(const std::string& event, size_t n) {
    // Tries up to 500 times, 10 ms apart, so for about five seconds; then it returns what it has,
    // and the caller must check the size. Deliveries are cumulative, so n counts from the start of
    // the test, and with n = 0 a single drain is enough.
    std::vector<Json> out;
    for (int i = 0; i < 500; ++i) {
      host.drain();
      out.clear();
      for (const auto& d : host.backend().deliveries(nubo()))
        if (d.event == event) out.push_back(d.payload);
      if (out.size() >= n) break;
      std::this_thread::sleep_for(10ms);
    }
    return out;
  }
};

TEST_F(BrokerInApp, RequestsReachThePageThroughTheOutbox) {
  auto broker = create_broker_in(tmp.path());
  ASSERT_TRUE(broker);
  ServerOptions options;
  // Port 0 lets the system pick a free port; the requests read the real one back from port().
  options.port = 0;
  auto server =
      BrokerServer::bind(Runtime::get().executor(), *broker, app_events(host.app()), options);
  ASSERT_TRUE(server);
  (*server)->start();
  const std::string head =
      "POST /claude/permission HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string((*server)->port()) +
      "\r\nAuthorization: Bearer " + (*broker)->token() + "\r\n";
  auto request = [&](const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };

  // Sent before the page is ready: the event waits in the Outbox.
  Connection first((*server)->port());
  first.send(request(R"({"tool_name":"mcp__files__read_file","tool_input":{"path":"/a"}})"));
  // Polls because the server handles the request on its own time; the page must start listening
  // after the broker has taken the request in.
  for (int i = 0; i < 500 && (*broker)->pending_count() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ((*broker)->pending_count(), 1u);
  listen("nubo:permission", 1);
  listen("nubo:permission-cancel", 2);
  EXPECT_TRUE(delivered("nubo:permission", 0).empty());
  host.app().state<Outbox>().flush(host.app());

  auto shown = delivered("nubo:permission", 1);
  ASSERT_EQ(shown.size(), 1u);
  const std::string id = shown[0]["id"];
  // The name mcp__files__read_file is shown as server and tool, this input without a command
  // member is shown whole as JSON, and the missing cwd becomes null.
  EXPECT_EQ(shown[0].dump(),
            R"({"id":")" + id +
                R"(","tool":"files · read_file","command":"{\"path\":\"/a\"}","cwd":null})");
  resolve_permission(**broker, id, PermissionDecision::deny);
  EXPECT_TRUE(first.read_all().ends_with(R"("behavior":"deny","message":")" +
                                         std::string(kDenyMessage) + "\"}}}"));

  // Once the page is ready events go out at once; a hang-up takes the card away.
  Connection second((*server)->port());
  second.send(request(R"({"tool_name":"Bash","tool_input":{"command":"ls"},"cwd":"/w"})"));
  shown = delivered("nubo:permission", 2);
  ASSERT_EQ(shown.size(), 2u);
  const std::string id2 = shown[1]["id"];
  EXPECT_EQ(shown[1].dump(), R"({"id":")" + id2 + R"(","tool":"Bash","command":"ls","cwd":"/w"})");
  second.close();
  auto cancelled = delivered("nubo:permission-cancel", 1);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0], (Json{{"id", id2}}));

  ::testing::internal::CaptureStdout();
  // The hang-up has already withdrawn the request, so this late answer finds nothing to resolve
  // and is reported on standard output.
  resolve_permission(**broker, id2, PermissionDecision::allow);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tovalo: no pending Claude request " + id2 + "\n");
  (*server)->stop();
}

TEST_F(BrokerInApp, HookCommandsWorkOnTheUsersSettingsFile) {
  ScopedEnv home("HOME", tmp.path().string());
  Broker broker(std::string(64, 'c'));
  const auto path = tmp.path() / ".claude" / "settings.json";

  EXPECT_FALSE(claude_hook_installed(host.app()));
  EXPECT_EQ(set_claude_hook(host.app(), broker, false), false);  // nothing to remove
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(set_claude_hook(host.app(), broker, true), true);
  // Installing twice must leave one group: the comparison below is with an array of exactly one
  // entry.
  EXPECT_EQ(set_claude_hook(host.app(), broker, true), true);
  EXPECT_TRUE(claude_hook_installed(host.app()));
  EXPECT_EQ(Json::parse(std::ifstream(path))["hooks"]["PermissionRequest"],
            Json::array({own_hook_group({broker.token()})}));
  EXPECT_EQ(set_claude_hook(host.app(), broker, false), false);
  EXPECT_FALSE(claude_hook_installed(host.app()));

  // Valid JSON but an array at the top level, so there is no object to add the hook to; the call
  // fails and names the path.
  std::ofstream(path) << "[1]";
  auto refused = set_claude_hook(host.app(), broker, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), path.string() + " isn't a JSON object; not touching it");
}

TEST_F(BrokerInApp, TrayItemsSayHowItWent) {
  ScopedEnv home("HOME", tmp.path().string());
  // The tray functions are given just the app and need the Broker from its state, so it has to be
  // registered before they run.
  host.app().manage(std::make_shared<Broker>(std::string(64, 'd')));
  listen("nubo:notification", 3);
  host.app().state<Outbox>().flush(host.app());
  const auto path = tmp.path() / ".claude" / "settings.json";

  tray_install_hook(host.app());
  EXPECT_TRUE(hook_installed(path));
  tray_remove_hook(host.app());
  EXPECT_FALSE(hook_installed(path));
  // From here the file can't be parsed, so both items fail, and each still posts a notice.
  std::ofstream(path) << "{,}";
  tray_install_hook(host.app());
  tray_remove_hook(host.app());

  auto notices = delivered("nubo:notification", 4);
  ASSERT_EQ(notices.size(), 4u);
  auto text = [](const Json& n) {
    EXPECT_TRUE(n["id"].get<std::string>().starts_with("tovalo-"));
    EXPECT_EQ(n["app"], "Tovalo");
    return n["title"].get<std::string>() + " / " + n["body"].get<std::string>();
  };
  EXPECT_EQ(text(notices[0]),
            "Claude Code hook installed / New Claude Code sessions will ask through Tovalo.");
  EXPECT_EQ(text(notices[1]),
            "Claude Code hook removed / Claude Code will ask in the terminal again.");
  // Checked by prefix, because the detail of the parse error follows the open parenthesis.
  EXPECT_TRUE(text(notices[2])
                  .starts_with("Couldn't install hook / " + path.string() + " isn't valid JSON ("));
  EXPECT_TRUE(text(notices[3])
                  .starts_with("Couldn't remove hook / " + path.string() + " isn't valid JSON ("));
}

// The file holds the token once the hook is in: rights that let others read it are taken away,
// and the tray's notice says so.
TEST_F(BrokerInApp, TrayNoticeTellsOfTightenedRights) {
  ScopedEnv home("HOME", tmp.path().string());
  host.app().manage(std::make_shared<Broker>(std::string(64, 'd')));
  listen("nubo:notification", 3);
  host.app().state<Outbox>().flush(host.app());
  const auto path = tmp.path() / ".claude" / "settings.json";
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement. The rights are then set
  // explicitly, because those of a new file depend on the umask.
  std::ofstream(path) << "{}";
  ::chmod(path.c_str(), 0644);

  tray_install_hook(host.app());
  auto notices = delivered("nubo:notification", 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["body"],
            std::string("New Claude Code sessions will ask through Tovalo.") + kTightenedNote);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps the nine permission bits; 0600 is reading
  // and writing for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BrokerInApp, StartBrokerMakesTheTokenAndRegistersTheBroker) {
  ScopedEnv config("XDG_CONFIG_HOME", tmp.path().string());
  ServerOptions options;
  options.port = 0;  // not the real port in a test
  ASSERT_TRUE(start_broker(host.app(), options));
  auto* broker = host.app().try_state<Broker>();
  ASSERT_NE(broker, nullptr);
  const auto file = tmp.path() / "test.tovalo.broker" / "claude-hook-token";
  // Read unformatted, so the comparison would also catch a trailing newline or space.
  std::ifstream in(file);
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored, broker->token());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tovalo::broker
