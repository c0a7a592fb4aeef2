#pragma once
// What the sign-in listener does with the bytes a connection has sent so far: wait for more,
// drop it, answer 404, send the browser on to the consent page, refuse a callback that isn't
// this sign-in's, or answer the callback page and hand back the query. Pure, so the rules are
// tested and fuzzed without sockets.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace tovalo::accounts {

// Name to value; a later duplicate replaced the earlier one.
using CallbackQuery = std::map<std::string, std::string>;

inline constexpr size_t kSignInHeadLimit = 16384;
inline constexpr size_t kSignInHeaderSlots = 32;
// The cookie the one-time start address sets and the callback must bring back.
inline constexpr char kSignInCookie[] = "tovalo_sign_in";

// The consent URL carries the state and the PKCE challenge, and whatever address is handed to
// the browser is in its command line, which every user of the machine can read. So the browser
// is given a one-time address of the listener's own (`start_path`), which answers once with a
// redirect to the consent page and a cookie; only a callback with that cookie and the state
// ends the wait.
struct SignInRoutes {
  std::string_view path;        // the callback's, as in redirect_uri
  std::string_view start_path;  // the one-time address
  std::string_view cookie;      // the value the start answer sets
  std::string_view state;       // the value the consent URL carries
};

struct SignInStep {
  enum class Kind { more, drop, not_found, start, refused, callback } kind = Kind::more;
  std::string answer;   // the bytes to write (not_found, refused, callback; start: none yet)
  CallbackQuery query;  // callback only
};

SignInStep examine_sign_in_request(std::string_view received, const SignInRoutes& routes,
                                   std::string_view service_name);

// The start address's answer: the first time a redirect to the consent page that sets the
// cookie, afterwards a page saying the link was used.
std::string sign_in_start_answer(std::string_view consent_url, std::string_view cookie);
std::string sign_in_used_answer();

// The query after the target's first "?", split at "&" and at each piece's first "=", both
// halves form-decoded; pieces that don't decode are skipped.
CallbackQuery decode_callback_query(std::string_view query);

// The page the browser shows: "<service> is connected", or "wasn't connected" when the query
// carried an error.
std::string sign_in_page(std::string_view service_name, bool error);

}  // namespace tovalo::accounts
