#pragma once
// One ChatGPT question: the conversation posted to the Responses API on the user's plan, the
// answer streamed to the pages as `nubo:chatgpt` pieces, then exactly one final event. A
// question can be stopped at any step with chatgpt_stop; it then ends with "done" at once.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/chatgpt/answer_error.hpp"
#include "accounts/chatgpt/question.hpp"
#include "accounts/context.hpp"
#include "accounts/states.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts::chatgpt {

// Whether a question has been stopped; asked by the work of the question before each step and
// before each piece it emits.
class StopFlag {
 public:
  virtual ~StopFlag() = default;
  virtual bool stopped() const = 0;
  // Emits the piece unless the question has been stopped: a piece never follows the final event.
  virtual void emit_delta(const framework::App& app, std::string_view id,
                          std::string_view text) = 0;
};

// The work of one question, up to the end of its answer: plan check, token, model, request and
// stream. Emits the pieces; nullopt is success.
boost::asio::awaitable<std::optional<AskError>> ask_chatgpt(
    framework::App app, std::shared_ptr<const AccountsContext> context, std::string id,
    std::vector<Turn> turns, std::shared_ptr<StopFlag> stop);

// The command's body: registers the question, runs it against its cancel, emits the final event
// and completes (the reply is null in every case).
boost::asio::awaitable<void> chatgpt_ask(framework::App app,
                                         std::shared_ptr<const AccountsContext> context,
                                         std::string id, std::vector<Turn> turns);

// Stops the question registered under `id`, if any.
void chatgpt_stop(ChatGpt& chatgpt, std::string_view id);

}  // namespace tovalo::accounts::chatgpt
