/*
 * Answers questions about the application's fixed data: its window definitions, plugin settings,
 * packed assets and grants. serve_asset finds an asset by exact path, unpacks it and adds a
 * security policy to HTML pages, while grant_allows builds a grant's key and tests the window
 * label with glob_match. No state is kept between calls. The two lookups return pointers into the
 * context, valid only while it lives unchanged.
 */
#include "framework/context.hpp"

#include <brotli/decode.h>

namespace framework {

const WindowDefinition* Context::window_definition(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

const Json* Context::plugin_settings(std::string_view name) const {
  auto it = plugins.find(std::string(name));
  return it == plugins.end() ? nullptr : &it->second;
}

namespace {

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.served_size, '\0');
  size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // size goes in as the room available and comes back as the bytes written, so an asset that
  // unpacks to less than served_size is refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.served_size) return std::nullopt;
  return out;
}

// The endings are compared with case, so "A.PNG" gets the general binary type.
std::string mime_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::optional<ServedAsset> serve_asset(const Context& context, std::string_view path) {
  const auto& table = context.assets;
  for (const auto& asset : table.assets) {
    if (asset.path != path) continue;
    auto body = decompress(asset);
    if (!body) return std::nullopt;
    ServedAsset served{std::move(*body), mime_type(path), std::nullopt};
    if (served.mime_type == "text/html") {
      std::string policy = context.content_security_policy;
      // The separator is needed only after an existing policy: "img-src 'self'" becomes "img-src
      // 'self'; script-src 'self'", followed by the shared hashes and those of this page.
      if (!policy.empty()) policy += "; ";
      policy += "script-src 'self'";
      for (const auto& hash : table.global_script_hashes) policy += " " + hash;
      if (auto it = table.page_hashes.find(std::string(path)); it != table.page_hashes.end())
        for (const auto& hash : it->second) policy += " " + hash;
      served.content_security_policy = std::move(policy);
    }
    return served;
  }
  return std::nullopt;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. With
      // "*-a" and "x-b-a", the "-" at 1 fails on "b", the star grows to "x-b", and "-a" then
      // matches the end.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool grant_allows(const GrantTable& grants, std::string_view module, std::string_view operation,
                  std::string_view window_label, bool served_by_host) {
  // Module "core:window" with operation "inner-size" looks up "core:window:allow-inner-size". No
  // such grant, or one without a matching pattern, means refusal.
  std::string key = std::string(module) + ":allow-" + std::string(operation);
  auto it = grants.find(key);
  if (it == grants.end()) return false;
  const Grant& grant = it->second;
  if (grant.local_only && !served_by_host) return false;
  for (const auto& pattern : grant.window_patterns)
    if (glob_match(pattern, window_label)) return true;
  return false;
}

}  // namespace framework
