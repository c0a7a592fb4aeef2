#pragma once
// A ChatGPT access token good for at least another minute, refreshed when due; dropping the
// tokens; writing the account to accounts.bin.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "accounts/context.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts::chatgpt {

inline constexpr char kNotSignedIn[] = "Sign in with ChatGPT in Tovalo's Settings first.";
inline constexpr char kSignInAgain[] = "Sign in with ChatGPT again.";
inline constexpr char kDisconnected[] = "ChatGPT was disconnected. Sign in again.";
inline constexpr uint64_t kReuseMargin = 60;

// Scopes as OpenAI sends them: split at Unicode white space, empty pieces dropped.
std::vector<std::string> split_scopes(std::string_view text);

// True for the OAuth codes that mean the refresh token is dead.
bool is_dead_refresh_code(std::string_view code);

// Callers that find the token due at the same moment share one refresh request; a caller
// that is cancelled while it waits leaves the refresh to finish for the others.
boost::asio::awaitable<tl::expected<std::string, std::string>> chatgpt_access_token(
    framework::App app, std::shared_ptr<const AccountsContext> context);

// Drops tokens, expiry and scopes (client id, host id and e-mail stay) and saves.
void forget_chatgpt_tokens(ChatGpt& chatgpt, const framework::App& app);
// The same for a refresh token found dead, only while `generation` is still current; also sets
// the disconnected error. False when a disconnect or a sign-in came first.
bool forget_chatgpt_tokens(ChatGpt& chatgpt, const framework::App& app, uint64_t generation);
void save_chatgpt_account(ChatGpt& chatgpt, const framework::App& app);

}  // namespace tovalo::accounts::chatgpt
