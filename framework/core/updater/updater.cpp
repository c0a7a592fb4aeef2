/*
 * Finds, downloads, checks and installs a newer release of the program. UpdaterService settles the
 * executable's path at init, and make builds an Updater from the app's settings. The caller then
 * runs check, download and verify_and_install in that order, carrying the UpdateRecord and the
 * package between them. What the manifest says is only an offer: the downloaded bytes must pass
 * the key, the program format and the version tests before replace_executable runs.
 */
#include "framework/updater.hpp"

#include <fmt/format.h>

#include "framework/app.hpp"
#include "framework/updater/embedded_version.hpp"
#include "framework/updater/manifest.hpp"

namespace framework {

namespace {

constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

std::string user_agent(const std::string& version) { return "tovalo-updater/" + version; }

}  // namespace

// A path given here is kept as it is; init looks for the running program only when there is none.
UpdaterService::UpdaterService(HttpFetch fetch, std::optional<std::filesystem::path> executable)
    : fetch_(std::move(fetch)), executable_(std::move(executable)) {}

Status UpdaterService::init(App&) {
  // Resolved now: once an install has renamed the new file over it, the running program's own
  // link names a deleted file.
  if (!executable_) {
    // A failure doesn't stop the app from starting: the message is kept, and verify_and_install
    // reports it if an install is tried. Checking and downloading don't need the path.
    if (auto path = running_executable())
      executable_ = *path;
    else
      executable_error_ = path.error();
  }
  if (executable_) remove_stale_updates(*executable_);
  return {};
}

// Returns an Updater with every needed setting or an error. Endpoints that aren't strings are
// skipped, so the list fails only when none is left. The running version must parse too, because
// check and verify compare against it.
Result<Updater> UpdaterService::make(const App& app) const {
  const auto& context = app.context();
  const Json* settings = context.plugin_settings("updater");
  if (!settings || !settings->is_object()) return fail("The updater isn't configured.");
  Updater u;
  u.fetch_ = fetch_;
  if (auto it = settings->find("endpoints"); it != settings->end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) u.endpoints_.push_back(e.get<std::string>());
  if (u.endpoints_.empty()) return fail("The updater has no release location.");
  auto pubkey = settings->find("pubkey");
  if (pubkey == settings->end() || !pubkey->is_string())
    return fail("The update public key can't be read.");
  auto key = updater::parse_public_key(pubkey->get<std::string>());
  if (!key) return fail(key.error());
  u.key_ = *key;
  u.version_ = context.identity.version;
  auto version = updater::parse_version(u.version_);
  if (!version) return fail(version.error());
  u.parsed_version_ = std::move(*version);
  // Without a known path this stays empty, which verify_and_install and
  // installed_by_package_manager both test for.
  if (executable_) u.executable_ = *executable_;
  u.executable_error_ = executable_error_;
  return u;
}

Result<Updater> make_updater(const App& app) {
  auto* service = app.service<UpdaterService>();
  if (!service) return fail("The updater service isn't registered.");
  return service->make(app);
}

// Asks the endpoints in order and lets the first one with a 2xx status decide: after a 503 from
// the first, a 200 from the second counts. A failed request or another status moves on, but an
// oversized or invalid manifest ends the check with an error. An empty optional means there is
// nothing newer.
Result<std::optional<UpdateRecord>> Updater::check() const {
  std::string error;
  for (const auto& endpoint : endpoints_) {
    HttpRequest request{endpoint,
                        {{"Accept", "application/json"}, {"User-Agent", user_agent(version_)}},
                        updater::kMaxManifestBytes};
    auto response = fetch_(request);
    if (!response) {
      error = response.error();
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      error = fmt::format("The release manifest request failed with status: {}",
                          http_status_text(response->status));
      continue;
    }
    if (response->over_limit) return fail("The release manifest is too large.");
    auto manifest = updater::parse_manifest(response->body);
    if (!manifest) return fail(manifest.error());
    if (updater::compare_versions(manifest->parsed, parsed_version_) <= 0)
      return std::optional<UpdateRecord>();
    return UpdateRecord{manifest->version, version_,      manifest->notes,
                        manifest->date,    manifest->url, manifest->signature};
  }
  // Reached only when no endpoint gave a 2xx status; the error is that of the last one asked.
  return fail(error);
}

// The bytes come back unchecked, so they have to go through verify_and_install before anything
// uses them as a program.
Result<std::string> Updater::download(const UpdateRecord& update) const {
  HttpRequest request{
      update.url,
      {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent(version_)}},
      kMaxPackageBytes};
  auto response = fetch_(request);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299)
    return fail("Download request failed with status: " + http_status_text(response->status));
  if (response->over_limit)
    return fail(fmt::format("The update is larger than {} MiB.", kMaxPackageBytes >> 20));
  return std::move(response->body);
}

// The signature comes first, so the later tests read only bytes that the configured key has
// signed.
Status Updater::verify(const UpdateRecord& update, std::string_view package) const {
  auto signature = updater::parse_signature(update.signature);
  if (!signature) return fail(signature.error());
  if (auto checked = updater::verify_signature(key_, *signature, package); !checked) return checked;
  // Signed, but the package must also be a program for this system, not another platform's.
  if (package.substr(0, kElfMagic.size()) != kElfMagic)
    return fail("The update isn't a program for this system.");
  // The version comes from the signed bytes, not from the manifest that offered them: an older
  // signed program offered under a newer number is refused, and so is anything not newer than
  // this one.
  auto holds = updater::embedded_version(package);
  if (!holds) return fail(holds.error());
  auto parsed = updater::parse_version(*holds);
  // The texts must be identical, though parse_version itself skips a leading "v" and build data: a
  // package that says 1.2.0 doesn't fit an offer of v1.2.0.
  if (!parsed || *holds != update.version)
    return fail(fmt::format("The update is version {}, not the {} it was offered as.", *holds,
                            update.version));
  // check compared the manifest's number, but the record comes in through the caller, so the order
  // is tested again on the signed version. An equal version is refused as well.
  if (updater::compare_versions(*parsed, parsed_version_) <= 0)
    return fail(
        fmt::format("The update is version {}, not newer than this one ({}).", *holds, version_));
  return {};
}

// Runs verify itself, so an install can't skip it, and writes the same bytes that passed.
Status Updater::verify_and_install(const UpdateRecord& update, std::string_view package) const {
  if (auto verified = verify(update, package); !verified) return verified;
  if (executable_.empty())
    return fail(fmt::format("Couldn't find the running program: {}", executable_error_));
  return replace_executable(executable_, package);
}

}  // namespace framework
