#pragma once
// What the sign-in listener does with the bytes a connection has sent so far: wait for more,
// drop it, answer 404, or answer the callback page and hand back the query. Pure, so the
// rules are tested and fuzzed without sockets.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace tovalo::accounts {

// Name to value; a later duplicate replaced the earlier one.
using CallbackQuery = std::map<std::string, std::string>;

inline constexpr size_t kSignInHeadLimit = 16384;
inline constexpr size_t kSignInHeaderSlots = 32;

struct SignInStep {
  enum class Kind { more, drop, not_found, callback } kind = Kind::more;
  std::string answer;   // the bytes to write (not_found, callback)
  CallbackQuery query;  // callback only
};

SignInStep examine_sign_in_request(std::string_view received, std::string_view path,
                                   std::string_view service_name);

// The query after the target's first "?", split at "&" and at each piece's first "=", both
// halves form-decoded; pieces that don't decode are skipped.
CallbackQuery decode_callback_query(std::string_view query);

// The page the browser shows: "<service> is connected", or "wasn't connected" when the query
// carried an error.
std::string sign_in_page(std::string_view service_name, bool error);

}  // namespace tovalo::accounts
