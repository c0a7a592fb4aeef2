#pragma once
// A question as the page sends it, and the Responses API request made of it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "base/json.hpp"

namespace tovalo::accounts::chatgpt {

struct Turn {
  std::string role;  // "assistant" exactly marks an earlier answer; anything else is the user
  std::string text;
  std::optional<std::string> screen;  // a capture id
};

// The `turns` argument: objects with string `role` and `text`, and `screen` a string, null or
// absent. Other members are ignored.
tl::expected<std::vector<Turn>, std::string> read_turns(const base::Json& turns);

std::string_view system_prompt();

// The full data URL of a capture, by id; none when it is no longer kept.
using CaptureLookup = std::function<std::optional<std::string>(std::string_view id)>;

// {model, instructions, input, store:false, stream:true}. Blank turns are left out; a user
// turn whose capture is found carries it as an image; the text goes as received.
base::Json request_body(std::string_view model, const std::vector<Turn>& turns,
                        const CaptureLookup& find_capture);

}  // namespace tovalo::accounts::chatgpt
