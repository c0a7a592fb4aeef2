/*
 * Turns a failed request into the short text and usage flag shown to the user. error_reply digs a
 * code and a message out of the JSON body and passes them on to chatgpt_error_message, which also
 * takes errors that have no HTTP status. A known code decides first, then the status, then the
 * provider's own text, and a general sentence is the last resort. plan_check stands apart and
 * needs no reply.
 */
#include "accounts/chatgpt/answer_error.hpp"

#include <array>
#include <utility>

#include "base/provider_json.hpp"
#include "base/provider_text.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

constexpr char kUnavailable[] =
    "ChatGPT plan usage is unavailable right now. Try again in a little while.";
constexpr char kSignInRefused[] =
    "ChatGPT didn't accept this sign-in. Try signing in again in Settings.";

// The usage flag is copied into the AskError, and of these rows the usage-limit one alone sets it.
struct CodeRow {
  std::string_view code;
  std::string_view message;
  bool usage;
};

constexpr std::array<CodeRow, 6> kCodes{{
    {"subscription_sharing_usage_limit_exceeded",
     "You've reached your ChatGPT plan's usage limit. Check Usage in ChatGPT settings.", true},
    {"subscription_sharing_unsupported_capability",
     "That request isn't supported with a ChatGPT plan. Try another model in Settings.", false},
    {"subscription_sharing_user_not_eligible",
     "This ChatGPT account can't share its plan with apps. Plus and Pro can.", false},
    {"subscription_sharing_usage_unavailable", kUnavailable, false},
    {"subscription_sharing_user_unavailable", kUnavailable, false},
    {"subscription_sharing_invalid_user", kSignInRefused, false},
}};

// A value of another type counts as absent: a numeric code gives nullopt, where get<std::string>
// would throw.
std::optional<std::string> string_at(const base::Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The order matters: a 403 with the usage-limit code gives the plan-limit text and usage true,
// while a 403 with an unknown code falls through to "ChatGPT refused the request", followed by the
// message if there is one. A 401 drops the provider's message altogether.
AskError chatgpt_error_message(uint16_t status, const std::optional<std::string>& code,
                               const std::optional<std::string>& raw_message) {
  // Every text of OpenAI's, from a reply or inside the stream, is made fit to show here.
  std::optional<std::string> message;
  // Text that is empty after cleaning counts as no message, so the 403 text doesn't end in a bare
  // colon.
  if (raw_message)
    if (auto text = base::provider_text(*raw_message); !text.empty()) message = std::move(text);
  if (code) {
    for (const auto& row : kCodes)
      if (*code == row.code) return {std::string(row.message), row.usage};
  }
  if (status == 401) return {kSignInRefused, false};
  if (status == 403) {
    std::string text = "ChatGPT refused the request";
    if (message) text += ": " + *message;
    return {std::move(text), false};
  }
  if (status == 503)
    return {"ChatGPT is unavailable right now. Try again in a little while.", false};
  if (message) return {*message, false};
  return {"ChatGPT couldn't answer. Try again.", false};
}

AskError error_reply(uint16_t status, std::string_view body) {
  auto json = base::parse_provider_json(body);
  if (json.is_discarded()) json = nullptr;
  std::optional<std::string> code, message;
  if (json.is_object()) {
    auto error = json.find("error");
    if (error != json.end()) {
      code = string_at(*error, "code");
      message = string_at(*error, "message");
    }
    // Reached also when error exists but has no string message; a detail that is not a string is
    // ignored too.
    if (!message) message = string_at(json, "detail");
  }
  return chatgpt_error_message(status, code, message);
}

std::optional<AskError> plan_check(bool connected, bool plan_usage) {
  if (connected && !plan_usage) return AskError{kNoPlanUsage, false};
  return std::nullopt;
}

}  // namespace tovalo::accounts::chatgpt
