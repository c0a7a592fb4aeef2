// Updates against a real App on the headless backend: the check from the page, the tray and the
// background task, the download into Pending, and the install over a copy of the program. The
// release server is a fake fetch; packages are signed at test time with Debian's minisign.

#include "updater/updates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "commands/dispatcher.hpp"
#include "context/context.hpp"
#include "events/outbox.hpp"
#include "framework/updater.hpp"
#include "headless_app.hpp"
#include "minisign_tool.hpp"
#include "settings/store.hpp"
#include "shell/tray.hpp"
#include "updater/commands.hpp"
#include "updater/pending.hpp"

namespace tovalo {
namespace {

namespace fs = std::filesystem;
using framework::Result;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// FakeServer looks answers up by the exact URL, so the manifest that offer() builds and the
// endpoint that start() configures both take their addresses from these constants.
constexpr char kManifestUrl[] = "https://updates.test/latest.json";
constexpr char kPackageUrl[] = "https://updates.test/tovalo-0.5.0";
// The literal is split after \x7f because a hex escape takes every hex digit that follows it:
// written as one string, the E of ELF would become part of the escape.
const std::string kOldProgram =
    "\x7f"
    "ELF old program";

using testing::base64;
using testing::MinisignTool;
using testing::read_bytes;
using testing::write_bytes;

// A release server: canned answers by URL, and every request it saw.
class FakeServer {
 public:
  // An aggregate, so tests can write {503, ""}. When error is set, the fetch returns it and
  // ignores status and body.
  struct Answer {
    long status = 200;
    std::string body;
    std::optional<std::string> error;  // no response at all
  };
  // Replaces an earlier answer for the same URL. The next request gets the new one, even while an
  // App is running.
  void set(const std::string& url, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
  }
  // Returns a copy made under the lock, so a test can go through it while a background check adds
  // more requests.
  std::vector<framework::HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The fetch keeps the server alive: the update task outlives its test.
  static framework::HttpFetch fetch(std::shared_ptr<FakeServer> self) {
    return [self](const framework::HttpRequest& request) -> Result<framework::HttpResponse> {
      auto& s = *self;
      std::lock_guard lock(s.mutex_);
      // Recorded before the lookup, so requests that end in a 404 or an error are counted too.
      // Tests that expect an exact number of requests depend on this.
      s.requests_.push_back(request);
      auto it = s.answers_.find(request.url);
      if (it == s.answers_.end()) return framework::HttpResponse{404, "", false};
      if (it->second.error) return framework::fail(*it->second.error);
      // Imitates a client that stops at the caller's limit: the body is withheld and the last
      // field is true. A body of exactly max_body bytes is still delivered.
      if (it->second.body.size() > request.max_body)
        return framework::HttpResponse{it->second.status, "", true};
      return framework::HttpResponse{it->second.status, it->second.body, false};
    };
  }

 private:
  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<framework::HttpRequest> requests_;
};

// Each test gets its own folder with an old program in bin/, while the signing keys are made once
// for the suite. The usual order is offer() or server_->set(), then start(), then commands or tray
// clicks, and received() to see what the page was told. A test that goes through several cases
// resets host_ after each, so every case gets a new App with nothing pending.
class Updates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time from sharing or deleting each
    // other's keys.
    keys_ = fs::temp_directory_path() / ("tovalo-update-keys-" + std::to_string(::getpid()));
    fs::create_directories(keys_);
    for (const char* name : {"key", "other"})
      ASSERT_TRUE(MinisignTool(keys_).make_key(name))
          << "minisign is missing: run scripts/bootstrap";
  }
  static void TearDownTestSuite() { fs::remove_all(keys_); }

  // The package's minisign signature file, made by the real tool.
  static std::string sign(const std::string& package, const std::string& key = "key",
                          bool legacy = false) {
    std::string sig = MinisignTool(keys_).sign(package, key, legacy);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_FALSE(sig.empty());
    return sig;
  }

  Updates() {
    // Numbers the fixtures within one process, so the folders end in -0, -1 and so on. The
    // remove_all below clears what an earlier process with the same id may have left.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("tovalo-updates-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    write_bytes(program(), kOldProgram);
    // The install test later expects exactly this mode on the new file, so it must be set here
    // whatever the umask is.
    fs::permissions(program(), fs::perms(0755));
  }
  ~Updates() override {
    // The App goes first, while its settings file and program folder still exist. The folder is
    // then made writable again, because one test sets it to 0555 and its entries couldn't be
    // deleted otherwise. The error_code overloads keep a failed cleanup from throwing out of the
    // destructor.
    host_.reset();
    std::error_code ec;
    fs::permissions(dir_ / "bin", fs::perms(0755), ec);
    fs::remove_all(dir_, ec);
  }

  fs::path program() const { return dir_ / "bin" / "tovalo"; }

  // Builds an App that takes executable, or else program(), as its own file. Loops must reset
  // host_ before calling this again: the assignment below constructs the new App before it
  // destroys the old one.
  void start(std::optional<fs::path> executable = {}) {
    framework::Context context = build_context({});
    context.plugins["updater"]["endpoints"] = framework::Json::array({kManifestUrl});
    // Only the public half of "key" is configured, so a package signed with "other" must be
    // refused.
    context.plugins["updater"]["pubkey"] = MinisignTool(keys_).public_key("key");
    // The page that call() and the install test send their commands from.
    framework::WindowDefinition settings_window;
    settings_window.label = kSettingsLabel;
    settings_window.url = "settings.html";
    context.windows.push_back(settings_window);
    store_ = std::make_shared<SettingsStore>(dir_ / "settings.json", default_settings());
    auto bodies = std::make_shared<CommandBodies>();
    add_update_commands(*bodies);
    host_ = std::make_unique<testing::HeadlessApp>(context, [&](framework::Builder& b) {
      b.service(std::make_unique<framework::UpdaterService>(FakeServer::fetch(server_),
                                                            executable.value_or(program())));
      b.manage(std::make_shared<Pending>());
      b.manage(std::make_shared<Outbox>());
      b.manage(store_);
      b.manage(bodies);
      b.invoke_handler(invoke_handler);
    });
    // A failed ASSERT here leaves only start(), not the test that called it.
    ASSERT_TRUE(host_->built()) << host_->build_error();
    uint64_t handler = 1;
    // Subscribes the nubo page, with handler ids 1 and 2, to the two events that received() is
    // checked for. Both subscriptions are in place before the outbox is flushed.
    for (const char* name : {"nubo:update", "nubo:notification"})
      ASSERT_TRUE(
          host_->call("nubo", "plugin:event.listen", {{"event", name}, {"handler", handler++}}));
    app().state<Outbox>().flush(app());
  }

  framework::App& app() { return host_->app(); }

  // Offers version 0.5.0 with this package and signature.
  void offer(const std::string& package, const std::string& signature,
             std::string version = "0.5.0") {
    // The version here is only what the server claims. It is independent of the version marked
    // inside the package, which lets a test offer a 0.4.0 program as 9.9.9. The signature field
    // holds the whole minisign file in base64.
    framework::Json manifest = {
        {"version", version},
        {"notes", "New things"},
        {"pub_date", "2026-12-16T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", kPackageUrl}, {"signature", base64(signature)}}}}}};
    server_->set(kManifestUrl, {200, manifest.dump()});
    server_->set(kPackageUrl, {200, package});
  }

  Result<framework::Json> call(std::string cmd) { return host_->call("settings", std::move(cmd)); }

  // Returns everything delivered to the nubo page since this App started, in order. Reading
  // doesn't clear it, so counts grow: one event after the first check, two after the second.
  std::vector<std::pair<std::string, framework::Json>> received() {
    host_->drain();
    std::vector<std::pair<std::string, framework::Json>> out;
    for (const auto& d : host_->backend().deliveries(*host_->backend().find("nubo")))
      out.emplace_back(d.event, d.payload);
    return out;
  }

  void click_tray_update() {
    // Only posts the click and returns at once. Follow it with await_events() before looking at
    // the result.
    host_->backend().post([this] { on_tray_menu(app(), framework::MenuEvent{"update"}); });
  }

  // Waits until the page has received n events.
  void await_events(size_t n) {
    // Waits for at least n events, so a surplus passes here. Tests that need an exact number
    // compare received() afterwards.
    EXPECT_TRUE(testing::eventually([&] { return received().size() >= n; }))
        << "the page received " << received().size() << " events, not " << n;
  }

  static inline fs::path keys_;
  fs::path dir_;
  // Not replaced by start(), so both the answers and the request log carry over from one App to
  // the next within a test.
  std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
  std::shared_ptr<SettingsStore> store_;
  std::unique_ptr<testing::HeadlessApp> host_;
};

using Events = std::vector<std::pair<std::string, framework::Json>>;
// Mode "restart" is what a copy that replaces itself announces. A copy installed by a package
// announces "package" instead.
const std::pair<std::string, framework::Json> kAnnounced{
    "nubo:update", {{"version", "0.5.0"}, {"mode", "restart"}}};

TEST_F(Updates, ACheckDownloadsTheOfferAndEveryLaterCheckOnlyAnnouncesIt) {
  std::string package =
      "\x7f"
      "ELF new program\n@(#)program-version 0.5.0\n";
  offer(package, sign(package));
  start();

  EXPECT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
  EXPECT_THAT(received(), ElementsAre(kAnnounced));
  auto requests = server_->requests();
  // Both requests are already logged when the command returns, so the check replies only after the
  // download has ended.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, kManifestUrl);
  EXPECT_EQ(requests[1].url, kPackageUrl);
  using Header = std::pair<std::string, std::string>;
  EXPECT_THAT(requests[1].headers, ElementsAre(Header{"Accept", "application/octet-stream"},
                                               Header{"User-Agent", "tovalo-updater/0.4.1"}));

  // A newer release appears, but the waiting one is only announced again, asking no server.
  offer(package, sign(package), "0.6.0");
  EXPECT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
  click_tray_update();
  // One announcement from the first check, one from the second and one from the tray click make
  // three.
  await_events(3);
  EXPECT_THAT(received(), ElementsAre(kAnnounced, kAnnounced, kAnnounced))
      << "the tray posts no notice for an offer";
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(Updates, InstallReplacesTheProgramFileAndRestarts) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "pre-hashed signature");
    // The round before installed its package here, so the old program has to be put back.
    write_bytes(program(), kOldProgram);
    std::string package =
        "\x7f"
        "ELF new program\n@(#)program-version 0.5.0\n" +
        std::string(legacy ? "l" : "p");
    offer(package, sign(package, "key", legacy));
    // What an install cut off by a crash left: gone once the updater starts.
    write_bytes(dir_ / "bin" / ".tovalo.update-Ab3xZ9", "half a program");
    start();
    ASSERT_EQ(call("check_for_updates"), framework::Json("0.5.0"));

    auto id = *host_->backend().find("settings");
    // Uses page_call() and keeps the future, because a successful install never answers and the
    // test must go on to watch for the restart.
    auto reply = host_->backend().page_call(id, "install_update", framework::Json::object());
    EXPECT_TRUE(testing::eventually([&] { return app().restart_requested(); }))
        << "no restart after the install";
    // The reply is dropped unsent: the page's call ends with the process.
    EXPECT_THROW(reply.get(), std::future_error);
    host_->stop();
    EXPECT_EQ(host_->exit_code(), 0);

    // The packages of the two rounds end in "p" and "l", so a file left from the first round can't
    // pass for the second one's install.
    EXPECT_EQ(read_bytes(program()), package);
    EXPECT_EQ(fs::status(program()).permissions(), fs::perms(0755));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir_ / "bin")) left.push_back(e.path().filename());
    EXPECT_THAT(left, ElementsAre("tovalo")) << "no temporary file stays behind";
    host_.reset();
  }
}

TEST_F(Updates, NothingNewerOrABrokenServerChangesNothing) {
  std::string package =
      "\x7f"
      "ELF new program";
  std::string signature = sign(package);
  // Each row overrides at most one of the two answers that offer() sets, and the other stays
  // valid. A null reply means nothing newer was found, which is not an error. The running version
  // is 0.4.1, so v0.4.1+other counts as equal (the v and the build part are ignored) and
  // 0.4.1-rc.9 as lower, being a pre-release. The oversized package is one byte past the limit.
  const struct {
    const char* what;
    std::optional<FakeServer::Answer> manifest;  // none: the offer of 0.5.0
    std::optional<FakeServer::Answer> download;
    Result<framework::Json> reply;
  } kCases[] = {
      {"the same version",
       FakeServer::Answer{
           200,
           R"({"version":"v0.4.1+other","platforms":{"linux-x86_64":{"url":"https://updates.test/p","signature":"s"}}})"},
       {},
       framework::Json(nullptr)},
      {"a lower version",
       FakeServer::Answer{
           200,
           R"({"version":"0.4.1-rc.9","platforms":{"linux-x86_64":{"url":"https://updates.test/p","signature":"s"}}})"},
       {},
       framework::Json(nullptr)},
      {"not JSON",
       FakeServer::Answer{200, "<html>maintenance</html>"},
       {},
       framework::fail("The release manifest isn't valid JSON.")},
      {"no entry for this platform",
       FakeServer::Answer{
           200,
           R"({"version":"0.5.0","platforms":{"windows-x86_64":{"url":"https://updates.test/p","signature":"s"}}})"},
       {},
       framework::fail("The release manifest has no package for linux-x86_64.")},
      {"a huge manifest",
       FakeServer::Answer{200, std::string(2 * 1024 * 1024, ' ')},
       {},
       framework::fail("The release manifest is too large.")},
      {"a manifest server error",
       FakeServer::Answer{500, "oops"},
       {},
       framework::fail(
           "The release manifest request failed with status: 500 Internal Server Error")},
      {"a server that doesn't answer",
       FakeServer::Answer{
           0, "", "The request to https://updates.test/latest.json failed: Timeout was reached"},
       {},
       framework::fail(
           "The request to https://updates.test/latest.json failed: Timeout was reached")},
      {"a missing package",
       {},
       FakeServer::Answer{404, "gone"},
       framework::fail("Download request failed with status: 404 Not Found")},
      {"an oversized package",
       {},
       FakeServer::Answer{200, std::string(framework::kMaxPackageBytes + 1, 'x')},
       framework::fail("The update is larger than 256 MiB.")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Must come before the overrides below, since it sets both URLs again and so also undoes the
    // previous row's answers.
    offer(package, signature);
    if (c.manifest) server_->set(kManifestUrl, *c.manifest);
    if (c.download) server_->set(kPackageUrl, *c.download);
    start();
    EXPECT_EQ(call("check_for_updates"), c.reply);
    EXPECT_EQ(call("install_update"), framework::fail("There's no update ready to install."))
        << "Pending stays empty";
    EXPECT_TRUE(received().empty()) << "no offer is announced";
    EXPECT_EQ(read_bytes(program()), kOldProgram);
    host_.reset();
  }
}

TEST_F(Updates, ARefusedPackageIsNeverInstalledAndNotKeptForAnotherTry) {
  std::string package =
      "\x7f"
      "ELF new program\n@(#)program-version 0.5.0\n";
  std::string signature = sign(package);
  std::string tampered_comment = signature;
  // Both strings are 12 characters long, so only the comment's text changes and the signature over
  // the package itself stays valid. If the comment didn't contain this text, find() would return
  // npos and replace() would throw.
  tampered_comment.replace(tampered_comment.find("tovalo 0.5.0"), 12, "tovalo 9.9.9");
  // Signed correctly in its row, so the refusal can only come from the content not being a program
  // for this system.
  std::string unsigned_elf = "MZ windows installer";
  // Programs this key signed once: an older release, and one from before versions were marked.
  std::string older =
      "\x7f"
      "ELF old release\n@(#)program-version 0.4.0\n";
  std::string unmarked =
      "\x7f"
      "ELF unmarked release";
  // The first marker says 0.5.0, the version on offer, so a check that stopped at the first match
  // would accept this package.
  std::string twice = package + "\n@(#)program-version 0.5.1\n";
  const struct {
    const char* what;
    std::string served;
    std::string signature;
    std::string error;
    // Only the first row sets this. Its 9.9.9 differs from the 0.4.0 marked in the program.
    std::string offered = "0.5.0";
  } kCases[] = {
      {"an older program offered as a newer one", older, sign(older),
       "The update is version 0.4.0, not the 9.9.9 it was offered as.", "9.9.9"},
      {"a program that doesn't say its version", unmarked, sign(unmarked),
       "The update doesn't say which version it is."},
      {"a program that says two versions", twice, sign(twice),
       "The update says more than one version."},
      {"a truncated package", package.substr(0, package.size() - 3), signature,
       "The update's signature doesn't match the package."},
      {"a changed package", package + "!", signature,
       "The update's signature doesn't match the package."},
      {"another key", package, sign(package, "other"), "The update is signed with another key."},
      {"a tampered trusted comment", package, tampered_comment,
       "The update's trusted comment doesn't match its signature."},
      {"another platform's program", unsigned_elf, sign(unsigned_elf),
       "The update isn't a program for this system."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    offer(c.served, c.signature, c.offered);
    start();
    // The check succeeds even for these packages: it downloads and announces them, and the
    // signature, format and version are judged only at install.
    ASSERT_EQ(call("check_for_updates"), framework::Json(c.offered));
    EXPECT_EQ(call("install_update"), framework::fail(c.error));
    EXPECT_FALSE(app().restart_requested());
    EXPECT_EQ(read_bytes(program()), kOldProgram);
    // The failed install has dropped the package, so a second try finds nothing rather than
    // repeating the first error.
    EXPECT_EQ(call("install_update"), framework::fail("There's no update ready to install."));
    host_.reset();
  }
}

TEST_F(Updates, AFolderTheUserCantWriteSendsThemToThePackageManager) {
  std::string package =
      "\x7f"
      "ELF new program\n@(#)program-version 0.5.0\n";
  offer(package, sign(package));
  // Root writes anywhere that permissions guard; sysfs refuses new files even to root.
  bool root = ::geteuid() == 0;
  fs::path executable = root ? fs::path("/sys/kernel/tovalo") : program();
  // Without write permission on the folder no new file can be created beside the program. The
  // destructor restores the mode.
  if (!root) fs::permissions(dir_ / "bin", fs::perms(0555));
  start(executable);
  ASSERT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
  // From the bar's update card, which shows the text as it comes.
  auto reply = host_->call("nubo", "install_update");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            "Tovalo can't replace itself in " + executable.parent_path().string() +
                ", a folder you can't write to. Update it through your package manager.");
  EXPECT_FALSE(app().restart_requested());
  EXPECT_EQ(read_bytes(program()), kOldProgram);

  // The refused update is gone: the next check fetches it afresh and offers it again.
  EXPECT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
  EXPECT_THAT(received(), ElementsAre(kAnnounced, kAnnounced));
  // Two checks with a manifest and a package request each. Had the refused package been kept, the
  // second check would have asked for nothing and the count would be 2.
  EXPECT_EQ(server_->requests().size(), 4u);
}

TEST_F(Updates, APackagedCopyIsSentToThePackageManagerAndDownloadsNothing) {
  std::string package =
      "\x7f"
      "ELF new program 0.5.0";
  offer(package, sign(package));
  // A program file of root's in a system folder, as a package installs it.
  start(fs::path("/usr/bin/env"));
  // The version is still reported, so the user learns of the release even though this copy won't
  // install it.
  EXPECT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
  EXPECT_THAT(received(), ElementsAre(std::pair<std::string, framework::Json>{
                              "nubo:update", {{"version", "0.5.0"}, {"mode", "package"}}}));
  ASSERT_EQ(server_->requests().size(), 1u) << "the package is never downloaded";
  auto reply = host_->call("nubo", "install_update");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "There's no update ready to install.");
  EXPECT_FALSE(app().restart_requested());
}

TEST_F(Updates, TheTrayReportsFailuresAndUpToDate) {
  server_->set(kManifestUrl, {503, ""});
  start();
  click_tray_update();
  // The first check must have reported before the manifest changes, or it could read the 0.4.1
  // answer and never fail.
  await_events(1);
  server_->set(
      kManifestUrl,
      {200,
       R"({"version":"0.4.1","platforms":{"linux-x86_64":{"url":"https://updates.test/p","signature":"s"}}})"});
  click_tray_update();
  await_events(2);
  auto events = received();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [name, payload] : events) EXPECT_EQ(name, "nubo:notification");
  EXPECT_EQ(events[0].second["title"], "Couldn't check for updates");
  EXPECT_EQ(events[0].second["body"],
            "The release manifest request failed with status: 503 Service Unavailable");
  EXPECT_EQ(events[1].second["title"], "Tovalo is up to date");
  EXPECT_EQ(events[1].second["body"], "You have the latest version, 0.4.1.");
  EXPECT_EQ(events[1].second["app"], "Tovalo");
}

TEST_F(Updates, TheTaskChecksOnlyWhileAutoCheckIsOn) {
  std::string package =
      "\x7f"
      "ELF new program\n@(#)program-version 0.5.0\n";
  server_->set(kManifestUrl, {500, ""});
  start();
  Settings off = default_settings();
  off.updates.auto_check = false;
  // Switched off before the task starts, so no wake can find the setting on.
  ASSERT_TRUE(set_settings(app(), *store_, off));

  ::testing::internal::CaptureStderr();
  // The short waits give the task time to wake several times during the 300 ms below, so an empty
  // request log shows that it skipped the check rather than that it never woke.
  Runtime::get().spawn(
      update_loop(app(), std::chrono::milliseconds(20), std::chrono::milliseconds(40)),
      "update task");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(server_->requests().empty()) << "no check while autoCheck is off";

  // Switched on, the next wake checks and reports the failure.
  Settings on = default_settings();
  ASSERT_TRUE(set_settings(app(), *store_, on));
  ASSERT_TRUE(testing::eventually([&] { return !server_->requests().empty(); }))
      << "no check once switched on";

  // Then an offer: found by a later wake, announced once per wake.
  offer(package, sign(package));
  await_events(1);
  ASSERT_TRUE(set_settings(app(), *store_, off));
  // Longer than both of the task's waits, so a check already under way can finish before the
  // captured output is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("tovalo: update check failed: The release manifest request failed "
                             "with status: 500 Internal Server Error\n"));
  ASSERT_FALSE(received().empty());
  // Only the first event is compared, because further wakes may have announced the same offer
  // again before the setting went off.
  EXPECT_EQ(received()[0], kAnnounced);
  // A check asked for by the user works with autoCheck off, too.
  EXPECT_EQ(call("check_for_updates"), framework::Json("0.5.0"));
}

}  // namespace
}  // namespace tovalo
