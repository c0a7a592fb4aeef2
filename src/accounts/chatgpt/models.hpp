#pragma once
// The models an account may use, read from OpenAI's list, and the model a question takes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "base/json.hpp"

namespace tovalo::accounts::chatgpt {

struct ModelEntry {
  std::string id;
  std::string label;
  bool operator==(const ModelEntry&) const = default;
};

// False for the ids of embedding, audio, image, moderation and legacy completion models.
bool answers_questions(std::string_view id);

// The entries of a list reply: `data` when it is an array, else `models`, else none. Entries
// keep the server's order and duplicates; models that can't answer a question are left out.
std::vector<ModelEntry> model_entries(const base::Json& body);

// [{id,label},...]
base::Json models_json(const std::vector<ModelEntry>& entries);

using ModelFetch = std::function<tl::expected<std::vector<ModelEntry>, std::string>()>;

// The `chatgpt.model` setting unchanged when set, else the first offered model.
tl::expected<std::string, std::string> choose_model(const std::optional<std::string>& setting,
                                                    const ModelFetch& fetch);

}  // namespace tovalo::accounts::chatgpt
