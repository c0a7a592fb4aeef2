#pragma once
// The models list of the signed-in account, asked of OpenAI each time.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "accounts/chatgpt/models.hpp"
#include "accounts/context.hpp"
#include "framework/app.hpp"

namespace tovalo::accounts::chatgpt {

boost::asio::awaitable<tl::expected<std::vector<ModelEntry>, std::string>> fetch_chatgpt_models(
    framework::App app, std::shared_ptr<const AccountsContext> context);

}  // namespace tovalo::accounts::chatgpt
