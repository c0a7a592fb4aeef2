#pragma once
// How a question fails, and the short texts OpenAI's error replies turn into.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovalo::accounts::chatgpt {

struct AskError {
  std::string message;
  bool usage = false;  // the plan's usage limit: the page offers the usage page
  bool operator==(const AskError&) const = default;
};

inline constexpr char kNoPlanUsage[] =
    "ChatGPT plan usage isn't turned on for Tovalo. Turn it on in Settings, Accounts.";
inline constexpr char kNoModels[] = "No ChatGPT models are available to this account.";
inline constexpr char kStoppedEarly[] = "The answer stopped early. Try asking again.";
inline constexpr char kCutOff[] = "The answer was cut off. Try asking again.";

// `status` is 0 for an error that arrived inside the stream.
AskError chatgpt_error_message(uint16_t status, const std::optional<std::string>& code,
                               const std::optional<std::string>& message);

// A non-2xx reply: the code at error.code, the message at error.message or else detail; a body
// that is not JSON counts as null.
AskError error_reply(uint16_t status, std::string_view body);

// Fails a question up front when the account is connected but lacks plan usage; a
// disconnected account goes on and fails at its token.
std::optional<AskError> plan_check(bool connected, bool plan_usage);

}  // namespace tovalo::accounts::chatgpt
