/*
 * Converts both account records to and from JSON and formats a host ID from random bytes. Reading
 * is all or nothing: one missing required member or wrong type rejects the record, while unknown
 * members are ignored. What to_json writes, the readers accept again, with null standing for an
 * absent text.
 */
#include "accounts/records.hpp"

namespace tovalo::accounts {

namespace {

// A member that may be missing or null; any other type than string fails the record.
bool optional_text(const Json& object, const char* name, std::optional<std::string>& out) {
  // Missing and null both leave `out` untouched, which is nullopt in the fresh records the readers
  // pass in.
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool required_text(const Json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  // Null is refused here too, since it isn't a string; an empty string passes.
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::optional<Creds> read_creds(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Creds c;
  if (!required_text(value, "refresh_token", c.refresh_token) ||
      !required_text(value, "client_id", c.client_id) || !optional_text(value, "email", c.email))
    return std::nullopt;
  return c;
}

std::optional<Saved> read_saved(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Saved s;
  if (!optional_text(value, "client_id", s.client_id) ||
      !required_text(value, "host_id", s.host_id) || !optional_text(value, "email", s.email) ||
      !optional_text(value, "refresh_token", s.refresh_token) ||
      !optional_text(value, "access_token", s.access_token))
    return std::nullopt;
  auto expires = value.find("expires_at");
  // Unsigned integers only: -1, 3600.0 and 1e3 are refused.
  if (expires == value.end() || !expires->is_number_unsigned()) return std::nullopt;
  s.expires_at = expires->get<uint64_t>();
  auto scopes = value.find("scopes");
  if (scopes == value.end() || !scopes->is_array()) return std::nullopt;
  // One entry that isn't a string rejects the whole record; an empty array is fine.
  for (const auto& scope : *scopes) {
    if (!scope.is_string()) return std::nullopt;
    s.scopes.push_back(scope.get<std::string>());
  }
  return s;
}

Json to_json(const Creds& creds) {
  Json j = Json::object();
  j["refresh_token"] = creds.refresh_token;
  j["client_id"] = creds.client_id;
  j["email"] = text_or_null(creds.email);
  return j;
}

Json to_json(const Saved& saved) {
  Json j = Json::object();
  j["client_id"] = text_or_null(saved.client_id);
  j["host_id"] = saved.host_id;
  j["email"] = text_or_null(saved.email);
  j["refresh_token"] = text_or_null(saved.refresh_token);
  j["access_token"] = text_or_null(saved.access_token);
  j["expires_at"] = saved.expires_at;
  j["scopes"] = saved.scopes;
  return j;
}

std::string host_id_from(const std::string& sixteen_bytes) {
  std::string b = sixteen_bytes;
  // Shorter input is padded with zero bytes and longer input cut, so the fixed indexes below stay
  // in range.
  b.resize(16, '\0');
  // Sets the UUID version to 4 and keeps the low four bits: 0xFF becomes 0x4F.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  // Sets the variant's top bits to 10: 0xFF becomes 0xBF, 0x00 becomes 0x80.
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "urn:uuid:";
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens before these bytes give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Unsigned, because a negative char would shift to a negative index into kHex.
    auto c = static_cast<unsigned char>(b[i]);
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace tovalo::accounts
