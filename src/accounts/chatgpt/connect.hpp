#pragma once
// Signing in with a ChatGPT account in the browser: the loopback redirect with PKCE, state and
// nonce, the code exchange, the ID-token check, and the account stored in place of the old
// one. Opening the plan's usage page.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "accounts/chatgpt/openai_tokens.hpp"
#include "accounts/context.hpp"
#include "accounts/records.hpp"
#include "accounts/sign_in_request.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"
#include "framework/result.hpp"

namespace tovalo::accounts::chatgpt {

inline constexpr char kChatgptBusy[] = "Already waiting for ChatGPT in the browser.";

// The body of `chatgpt_connect`: null once signed in, or the error text, which also becomes
// the account's error (except for the busy refusal). A failure leaves the stored account as it
// was. Needs ChatGpt and Vault registered.
boost::asio::awaitable<framework::Result<Json>> chatgpt_connect(
    framework::App app, std::shared_ptr<const AccountsContext> context, bool reconsent);

// What the callback must hold, checked in order (state first): the code, or the failure text.
framework::Result<std::string> callback_code(const CallbackQuery& query, const std::string& state);

// The client id the exchange, the ID token's audience and storage use: the stored one, or on a
// first sign-in the one OpenAI registered and sent back with the callback.
framework::Result<std::string> settle_client_id(const std::optional<std::string>& stored,
                                                const CallbackQuery& query);

// The account after a sign-in, from the copy taken when it started.
Saved signed_in_account(const Saved& copy, std::string client_id, const OpenaiTokenResponse& tokens,
                        const Json& claims, uint64_t now);

// The body of `chatgpt_cancel_sign_in`: a sign-in that waits ends at once with
// kSignInCancelled, its listener closed, nothing stored and no error kept; one exchanging its
// code ends when the exchange does, storing nothing. Without a sign-in nothing happens.
void cancel_chatgpt_sign_in(ChatGpt& chatgpt);

// The body of `chatgpt_open_usage`.
framework::Status open_chatgpt_usage(const AccountsContext& context);

}  // namespace tovalo::accounts::chatgpt
