/*
 * Turns the body of a release manifest into a Manifest for one platform. parse_manifest checks the
 * size before it parses, then reads the version, the optional texts and the platform's entry, and
 * returns an error at the first field that fails, so a caller never gets a half-filled result. The
 * signature is only copied here; checking it needs the package.
 */
#include "framework/updater/manifest.hpp"

#include <fmt/format.h>

#include "base/provider_json.hpp"

namespace framework::updater {

namespace {

// The pointer leads into the given object, so it holds only while that object lives unchanged.
// Null means the key is absent; a JSON null comes back as a value.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool web_url(std::string_view url) {
  return url.substr(0, 8) == "https://" || url.substr(0, 7) == "http://";
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body, std::string_view platform) {
  if (body.size() > kMaxManifestBytes) return fail("The release manifest is too large.");
  Json doc = tovalo::base::parse_provider_json(body);
  if (doc.is_discarded() || !doc.is_object()) return fail("The release manifest isn't valid JSON.");

  Manifest m;
  const Json* version = member(doc, "version");
  if (!version || !version->is_string()) return fail("The release manifest names no version.");
  m.version = version->get<std::string>();
  auto parsed = parse_version(m.version);
  if (!parsed)
    return fail(fmt::format("The release manifest names an invalid version, \"{}\".", m.version));
  m.parsed = std::move(*parsed);

  // Both texts are optional: an absent or null one is skipped, but a value of another type rejects
  // the whole manifest.
  for (auto [key, out] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.date}}) {
    const Json* value = member(doc, key);
    if (!value || value->is_null()) continue;
    if (!value->is_string())
      return fail(fmt::format("The release manifest's \"{}\" isn't text.", key));
    *out = value->get<std::string>();
  }

  const Json* platforms = member(doc, "platforms");
  if (!platforms || !platforms->is_object())
    return fail("The release manifest lists no platforms.");
  // The key must equal the platform name exactly. Entries for other platforms aren't looked at, so
  // a mistake in one of them doesn't fail this one.
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return fail(fmt::format("The release manifest has no package for {}.", platform));
  const Json* url = member(*entry, "url");
  const Json* signature = member(*entry, "signature");
  if (!url || !url->is_string() || !web_url(url->get<std::string>()))
    return fail(fmt::format("The release manifest gives no package address for {}.", platform));
  if (!signature || !signature->is_string() || signature->get<std::string>().empty())
    return fail(fmt::format("The release manifest gives no signature for {}.", platform));
  m.url = url->get<std::string>();
  m.signature = signature->get<std::string>();
  return m;
}

}  // namespace framework::updater
