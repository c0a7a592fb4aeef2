#pragma once
// The updater service: checks the release manifest of the context's updater settings, downloads
// the offered package, verifies its minisign signature and installs it over the running program
// file; App::restart then starts the new program.
//
// HTTP goes through a fetch function the program supplies (its shared client), so the framework
// keeps no client of its own and tests use a local fake.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/result.hpp"
#include "framework/service.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/version.hpp"

namespace framework {

class App;

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t max_body = 0;  // a longer body is not read: over_limit is set instead
};

struct HttpResponse {
  long status = 0;
  std::string body;
  bool over_limit = false;
};

// A blocking GET; an error text when no response came (connection, time-out, TLS).
using HttpFetch = std::function<Result<HttpResponse>(const HttpRequest&)>;

// A release newer than the running program.
struct UpdateRecord {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;
};

// The whole package is held in memory; past this the download is refused.
inline constexpr size_t kMaxPackageBytes = 256 * 1024 * 1024;

// The reason phrase of a status code, "" for one without a standard phrase.
std::string_view http_reason(long status);
// "404 Not Found", or the bare code.
std::string http_status_text(long status);

class Updater {
 public:
  // none when the manifest offers nothing newer than the running version.
  Result<std::optional<UpdateRecord>> check() const;
  Result<std::string> download(const UpdateRecord& update) const;
  // Checks the package against the record's signature and the configured key, then replaces
  // the program file with it. Nothing is written unless every check passes.
  Status verify_and_install(const UpdateRecord& update, std::string_view package) const;
  Status verify(const UpdateRecord& update, std::string_view package) const;
  // The program file is the package manager's: it is updated through it, never replaced here.
  bool installed_by_package_manager() const;

 private:
  friend class UpdaterService;
  Updater() = default;

  HttpFetch fetch_;
  std::vector<std::string> endpoints_;
  updater::PublicKey key_;
  std::string version_;
  updater::Version parsed_version_;
  std::filesystem::path executable_;
  std::string executable_error_;
};

class UpdaterService : public Service {
 public:
  // The executable to replace defaults to the running one, resolved when the service starts
  // (after an install the running file's name points at the new one).
  explicit UpdaterService(HttpFetch fetch, std::optional<std::filesystem::path> executable = {});
  std::string_view name() const override { return "updater"; }
  Status init(App& app) override;

  // Makes an updater from the context's "updater" settings: "endpoints" (manifest locations,
  // tried in order), "pubkey" (the minisign key) and the identity's version.
  Result<Updater> make(const App& app) const;

 private:
  HttpFetch fetch_;
  std::optional<std::filesystem::path> executable_;
  std::string executable_error_;
};

// The registered service's make; an error when none is registered.
Result<Updater> make_updater(const App& app);

// Writes the package next to the executable as a temporary file (mode 0755, synced), then
// renames it over the executable. A folder the user can't write to fails with a text that sends
// the user to the package manager, and nothing is changed.
Status replace_executable(const std::filesystem::path& executable, std::string_view package);

// A folder the system's packages install programs into (/usr but not /usr/local, /bin, /sbin).
bool in_system_folder(const std::filesystem::path& executable);
// A program file of root's in a system folder: one that a package installed.
bool installed_by_package_manager(const std::filesystem::path& executable);
// Removes the temporary files of installs that never finished, beside the executable.
void remove_stale_updates(const std::filesystem::path& executable);

// The running program's file, as it was when first asked (at start-up).
Result<std::filesystem::path> running_executable();

}  // namespace framework
