#pragma once
// The two records kept in accounts.bin: Google's credentials ("google") and the ChatGPT
// account ("chatgpt"), with their strict readers and their writers in the stored member order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace tovalo::accounts {

using Json = framework::Json;

// Google: the refresh token and the client id it was obtained with; the e-mail when known.
struct Creds {
  std::string refresh_token;
  std::string client_id;
  std::optional<std::string> email;

  bool operator==(const Creds&) const = default;
};

// ChatGPT: the registered client id, this installation's host id, and the tokens.
struct Saved {
  std::optional<std::string> client_id;
  std::string host_id;  // empty: none made yet
  std::optional<std::string> email;
  std::optional<std::string> refresh_token;
  std::optional<std::string> access_token;
  uint64_t expires_at = 0;  // seconds since the Unix epoch; 0 with no access token
  std::vector<std::string> scopes;

  bool operator==(const Saved&) const = default;
};

// Exact member names; unknown members skipped; a required member missing or any member of the
// wrong type gives none. Optional members may be missing or null.
std::optional<Creds> read_creds(const Json& value);
std::optional<Saved> read_saved(const Json& value);

// Every member, in the stored order, absent ones as null.
Json to_json(const Creds& creds);
Json to_json(const Saved& saved);

// "urn:uuid:" and a random version-4 UUID in lowercase hex (45 characters) from 16 bytes.
std::string host_id_from(const std::string& sixteen_bytes);

}  // namespace tovalo::accounts
