#pragma once
// The release manifest (latest.json):
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/tovalo", "signature": "<.minisig>"}}}
// The signature is the package's minisign signature file, as text or in base64.

#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"
#include "framework/updater/version.hpp"

namespace framework::updater {

// The entry this build installs: the program file for 64-bit x86 Linux.
inline constexpr std::string_view kPlatform = "linux-x86_64";
// A manifest is a few hundred bytes; anything past this is not one.
inline constexpr size_t kMaxManifestBytes = 1024 * 1024;

struct Manifest {
  std::string version;  // as the manifest writes it
  Version parsed;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;        // of this platform's package; http or https
  std::string signature;  // of this platform's package
};

Result<Manifest> parse_manifest(std::string_view body, std::string_view platform = kPlatform);

}  // namespace framework::updater
