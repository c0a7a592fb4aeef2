/*
 * Turns a model list reply into id and label pairs and picks the model a question uses.
 * model_entries accepts two shapes of reply and leaves the choice of usable ids to
 * answers_questions. choose_model gets the list through a callback, so a model fixed in the
 * settings costs no fetch.
 */
#include "accounts/chatgpt/models.hpp"

#include "accounts/chatgpt/answer_error.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

const std::string* string_member(const base::Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Kinds of model in OpenAI's public list that can't take a question: the list holds them all,
// in no useful order, and names no capability but in the id.
constexpr std::string_view kNotForQuestions[] = {
    "embedding", "moderation", "whisper", "tts",     "dall-e",   "image",        "audio",
    "realtime",  "transcribe", "babbage", "davinci", "instruct", "computer-use", "sora"};

}  // namespace

// Lower-cases ASCII letters, then looks for each kind anywhere in the id: "GPT-Image-1" becomes
// "gpt-image-1" and is refused because it holds "image".
bool answers_questions(std::string_view id) {
  std::string lower;
  for (char c : id) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (auto kind : kNotForQuestions)
    if (lower.find(kind) != std::string::npos) return false;
  return true;
}

std::vector<ModelEntry> model_entries(const base::Json& body) {
  const base::Json* list = nullptr;
  if (body.is_object()) {
    if (auto data = body.find("data"); data != body.end() && data->is_array())
      list = &*data;
    else if (auto models = body.find("models"); models != body.end() && models->is_array())
      list = &*models;
  }
  std::vector<ModelEntry> out;
  if (!list) return out;
  for (const auto& value : *list) {
    if (!value.is_object()) continue;
    // Only a text value other than "list" hides an entry; a visibility that is absent or not text
    // keeps it.
    if (auto visibility = string_member(value, "visibility"); visibility && *visibility != "list")
      continue;
    const std::string* id = string_member(value, "slug");
    if (!id) id = string_member(value, "id");
    // An entry with no text id is skipped without failing the rest of the list.
    if (!id || !answers_questions(*id)) continue;
    const std::string* label = string_member(value, "display_name");
    if (!label) label = string_member(value, "title");
    out.push_back({*id, label ? *label : *id});
  }
  return out;
}

base::Json models_json(const std::vector<ModelEntry>& entries) {
  auto out = base::Json::array();
  for (const auto& entry : entries) {
    base::Json item;
    item["id"] = entry.id;
    item["label"] = entry.label;
    out.push_back(std::move(item));
  }
  return out;
}

tl::expected<std::string, std::string> choose_model(const std::optional<std::string>& setting,
                                                    const ModelFetch& fetch) {
  // The test is for presence, not content: an empty string in the setting still counts as set and
  // is returned.
  if (setting) return *setting;
  auto models = fetch();
  if (!models) return tl::unexpected(models.error());
  if (models->empty()) return tl::unexpected(std::string(kNoModels));
  return models->front().id;
}

}  // namespace tovalo::accounts::chatgpt
