// The start-up with every file of the data folder (and the accounts' key file beside it)
// replaced by something that is not what it seems: the program still comes up (the bar shows,
// the broker answers), names each refused file once on stderr, and changes nothing outside the
// data folder, neither at start nor at the first save of each file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/opening.hpp"
#include "accounts/vault.hpp"
#include "bar/dock/store.hpp"
#include "base/report.hpp"
#include "broker/broker.hpp"
#include "eventually.hpp"
#include "platform/linux/key_file_protection.hpp"
#include "platform/linux/user_data_protection.hpp"
#include "settings/recent_apps.hpp"
#include "settings/store.hpp"
#include "startup_host.hpp"

namespace tovalo {
namespace {

namespace fs = std::filesystem;

enum class Kind { fifo, device, link_outside, link_at_temporary, no_rights, huge, folder };

struct Case {
  const char* name;
  Kind kind;
};

const Case kCases[] = {
    {"fifo", Kind::fifo},
    {"character_device", Kind::device},
    {"link_to_a_file_outside", Kind::link_outside},
    {"link_at_the_temporary_path", Kind::link_at_temporary},
    {"mode_0000", Kind::no_rights},
    {"50_MB", Kind::huge},
    {"folder", Kind::folder},
};

// The files of the data folder, each with a text the program would take, so only the kind of
// file is wrong. accounts.bin's text is sealed under the key planted in the key file's place.
const std::map<std::string, std::string> kFiles = {
    {"settings.json", "{}"},
    {"dock.json", "null"},
    {"seen-apps.json", "[\"Mail\"]"},
    {"claude-hook-token", std::string(64, 'a')},
    {"accounts.bin", ""},
};

// A vault that already holds its host id, so a good accounts.bin takes no save at start.
constexpr char kVaultText[] =
    R"({"chatgpt":{"host_id":"urn:uuid:00000000-0000-4000-8000-000000000000",)"
    R"("expires_at":0,"scopes":[]}})";

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry under the folder with its kind, size and content, links not followed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) state += ":" + slurp(entry.path());
    if (S_ISLNK(st.st_mode)) state += ":" + fs::read_symlink(entry.path()).string();
    seen[entry.path().string()] = state;
  }
  return seen;
}

// Standard error, written to a file for the time the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(fs::path file) : file_(std::move(file)) {
    saved_ = ::dup(2);
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(slurp(file_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  fs::path file_;
  int saved_ = -1;
};

int lines_naming(const std::vector<std::string>& lines, const fs::path& file) {
  int n = 0;
  for (const auto& line : lines) {
    // The name followed by the end, a space, a colon or ".invalid": not "settings.json.tmp".
    for (size_t at = line.find(file.string()); at != std::string::npos;
         at = line.find(file.string(), at + 1)) {
      std::string_view rest = std::string_view(line).substr(at + file.string().size());
      if (rest.empty() || rest[0] == ' ' || rest[0] == ':' || rest.starts_with(".invalid")) {
        ++n;
        break;
      }
    }
  }
  return n;
}

class HostileStart : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tovalo-hostile-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
    fs::create_directories(home_ / "outside");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    const std::string identifier = build_context(embedded_assets()).identity.identifier;
    data_ = home_ / ".config" / identifier;
    fs::create_directories(data_);
    key_file_ = *platform::user_key_file(identifier);
    fs::create_directories(key_file_.parent_path());
    ::chmod(key_file_.parent_path().c_str(), 0700);
    // A key and a vault sealed under it, made aside and planted below as the kind asks.
    const fs::path scratch = home_ / "scratch" / "accounts.key";
    auto sealed = platform::make_key_file_protection(scratch)->protect(kVaultText);
    ASSERT_TRUE(sealed);
    vault_blob_ = *sealed;
    key_ = slurp(scratch);
    fs::remove_all(scratch.parent_path());
    // A start of its own: the port is free, so /health speaks for this start alone.
    ASSERT_TRUE(http_get(broker::kBrokerPort, "/health").empty());
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(home_))
      if (!entry.is_symlink()) ::chmod(entry.path().c_str(), 0700);
    fs::remove_all(home_);
  }

  // Puts the kind of file in the place of `file`; gives whether the program must refuse it.
  bool plant(const fs::path& file, const std::string& text, Kind kind) {
    const fs::path outside = home_ / "outside" / file.filename();
    std::ofstream(outside, std::ios::binary) << text;
    switch (kind) {
      case Kind::fifo:
        EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
        return true;
      case Kind::device:
        // /dev/zero: endless bytes. Without the right to make a node, a link to the real one.
        if (::mknod(file.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
          fs::create_symlink("/dev/zero", file);
        return true;
      case Kind::link_outside:
        fs::create_symlink(outside, file);
        return true;
      case Kind::link_at_temporary: {
        std::ofstream(file, std::ios::binary) << text;
        // The key's temporary has a random name: there is none to plant a link at. The key is
        // as the program makes it, owner-only (one others can read is made so, with a line).
        if (file == key_file_) {
          ::chmod(file.c_str(), 0600);
          return false;
        }
        fs::path temporary = file;
        temporary += ".tmp";
        fs::create_symlink(outside, temporary);
        // The files are fine and nothing is saved at start; the saves below meet the link.
        return false;
      }
      case Kind::no_rights:
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), 0);
        return ::geteuid() != 0;  // the superuser reads it all the same
      case Kind::huge: {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::ftruncate(fd, 50 << 20), 0);
        ::close(fd);
        return true;
      }
      case Kind::folder:
        fs::create_directories(file);
        return true;
    }
    return false;
  }

  // The program's own protection: no Secret Service answers, so the key file serves.
  std::shared_ptr<platform::DataProtection> protection() const {
    return platform::make_user_data_protection(
        build_context(embedded_assets()).identity.identifier, key_file_,
        {.bus_address = "unix:path=" + (home_ / "no-bus").string()});
  }

  const std::string& text_of(const std::string& name) const {
    return name == "accounts.bin" ? vault_blob_ : kFiles.at(name);
  }

  fs::path home_;
  fs::path data_;
  fs::path key_file_;
  std::string key_;
  std::string vault_blob_;
};

// The broker's listener lives as long as the process, so each start runs in a process of its
// own: the case below, run again by the table with the kind in kKindVariable.
constexpr char kKindVariable[] = "TOVALO_TEST_HOSTILE_KIND";

TEST_F(HostileStart, OneKind) {
  const char* chosen = std::getenv(kKindVariable);
  if (!chosen) GTEST_SKIP() << "run by HostileFiles, one process per kind of file";
  const Kind kind = kCases[std::stoi(chosen)].kind;
  std::map<std::string, bool> refused;
  for (const auto& [name, text] : kFiles) refused[name] = plant(data_ / name, text_of(name), kind);
  const bool key_refused = plant(key_file_, key_, kind);
  const auto outside_before = snapshot(home_ / "outside");
  const auto key_folder_before = snapshot(key_file_.parent_path());

  StderrCapture captured(home_ / "stderr.txt");
  auto host = start_program(protection());
  ASSERT_TRUE(host->built()) << host->build_error();
  host->drain();

  auto nubo = host->backend().record(*host->backend().find("nubo"));
  ASSERT_TRUE(nubo);
  EXPECT_TRUE(nubo->visible);
  std::string health;
  EXPECT_TRUE(testing::eventually([&] {
    health = http_get(broker::kBrokerPort, "/health");
    return health.rfind("HTTP/1.1 200", 0) == 0;
  })) << health;
  // accounts.bin is opened on a thread of its own.
  ASSERT_TRUE(testing::eventually([&] { return accounts::accounts_opened(host->app()); }));

  auto start_lines = captured.lines();
  for (const auto& [name, text] : kFiles)
    EXPECT_EQ(lines_naming(start_lines, data_ / name), refused[name] ? 1 : 0)
        << name << "\n"
        << slurp(home_ / "stderr.txt");

  // The first save of each file: nothing is written through a link, and a refused file is kept.
  auto& app = host->app();
  auto& settings = app.state<SettingsStore>();
  (void)set_settings(app, settings, settings.snapshot());
  set_dock(app.state<DockStore>(), std::nullopt, [](std::string_view line) { base::report(line); });
  app.state<RecentApps>().remember({"Calendar"});
  auto& vault = app.state<accounts::Vault>();
  vault.store_chatgpt(vault.chatgpt().value_or(accounts::Saved{}));
  host->stop();
  captured.restore();

  // The key is read when the vault first needs it, at start or at this save: named once then.
  // A vault that could be neither read nor moved aside, or whose key is locked away, takes no
  // save, so never asks for it.
  const bool key_asked_for = vault.saving();
  EXPECT_EQ(lines_naming(captured.lines(), key_file_), key_refused && key_asked_for ? 1 : 0)
      << slurp(home_ / "stderr.txt");

  EXPECT_EQ(snapshot(home_ / "outside"), outside_before);
  // The key file is never replaced, whatever is in its place.
  EXPECT_EQ(snapshot(key_file_.parent_path()), key_folder_before);
  for (const auto& [name, text] : kFiles) {
    const fs::path file = data_ / name;
    // The vault keeps what it can't open under its own suffix.
    const std::string aside = name == "accounts.bin" ? ".unreadable" : ".invalid-";
    bool kept_aside = false;
    for (const auto& entry : fs::directory_iterator(data_))
      kept_aside = kept_aside || entry.path().filename().string().starts_with(name + aside);
    if (name == "accounts.bin" && kind == Kind::folder) {
      // A folder can't be linked aside: it stays as it is and the vault saves nothing.
      EXPECT_TRUE(fs::is_directory(file));
    } else if (refused[name] && kind != Kind::link_at_temporary) {
      EXPECT_TRUE(kept_aside) << name << " was replaced without being kept";
    }
    if (kind == Kind::link_at_temporary) {
      fs::path temporary = file;
      temporary += ".tmp";
      EXPECT_TRUE(fs::is_symlink(temporary)) << name;
    }
  }
}

class HostileFiles : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileFiles, TheProgramComesUpNamesEachRefusedFileOnceAndChangesNothingOutside) {
  // A start that hangs (a FIFO opened for reading blocks until a writer comes) is ended. A whole
  // process of the program's debug build, loaded, started and ended beside other tests on a
  // busy machine, takes more than half a minute: the bound is twice the usual wait for a state.
  auto run = run_alone("HostileStart.OneKind",
                       std::string(kKindVariable) + "=" + std::to_string(GetParam()),
                       2 * testing::kStateWait);
  if (run.skipped)
    GTEST_SKIP() << "the broker's port is taken and a network of its own needs the superuser";
  EXPECT_TRUE(run.ended) << "the start hung\n" << run.output;
  EXPECT_TRUE(run.passed) << run.output;
}

INSTANTIATE_TEST_SUITE_P(FileKinds, HostileFiles, ::testing::Range(size_t{0}, std::size(kCases)),
                         [](const auto& info) { return std::string(kCases[info.param].name); });

}  // namespace
}  // namespace tovalo
