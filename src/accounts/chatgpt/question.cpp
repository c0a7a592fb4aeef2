/*
 * Checks the turns the page sends and builds the request body from them. read_turns only validates
 * and copies; request_body then drops blank turns, reduces the roles to two and looks up the
 * screenshots. A capture is therefore resolved when the body is built, not when the turns are
 * read.
 */
#include "accounts/chatgpt/question.hpp"

#include "base/text.hpp"

namespace tovalo::accounts::chatgpt {

// Gives all the turns or none: the first fault ends the reading, and its error names the place. A
// second turn with a role but no text gives "turns[1].text: expected a string".
tl::expected<std::vector<Turn>, std::string> read_turns(const base::Json& turns) {
  if (!turns.is_array()) return tl::unexpected(std::string("turns: expected an array"));
  std::vector<Turn> out;
  out.reserve(turns.size());
  for (size_t i = 0; i < turns.size(); ++i) {
    const auto& item = turns[i];
    auto where = "turns[" + std::to_string(i) + "]";
    if (!item.is_object()) return tl::unexpected(where + ": expected an object");
    Turn turn;
    auto role = item.find("role");
    if (role == item.end() || !role->is_string())
      return tl::unexpected(where + ".role: expected a string");
    auto text = item.find("text");
    if (text == item.end() || !text->is_string())
      return tl::unexpected(where + ".text: expected a string");
    turn.role = role->get<std::string>();
    turn.text = text->get<std::string>();
    // A null screen counts as absent; any other value that isn't text is an error.
    if (auto screen = item.find("screen"); screen != item.end() && !screen->is_null()) {
      if (!screen->is_string()) return tl::unexpected(where + ".screen: expected a string");
      turn.screen = screen->get<std::string>();
    }
    out.push_back(std::move(turn));
  }
  return out;
}

// The view refers to a string literal, so it stays valid for the life of the program.
std::string_view system_prompt() {
  return "You are ChatGPT, answering inside Tovalo, a small panel on the user's screen. "
         "Give a helpful, accurate and complete answer, as you would in ChatGPT itself: explain "
         "the reasons when they help, and give the steps, examples or code the question needs, "
         "at a length that matches the question, without padding and without repeating the "
         "question. Format with Markdown as usual: short paragraphs, bullet and numbered lists, "
         "bold for key terms, inline code, fenced code blocks, and tables when they help; the "
         "panel is narrow, so prefer lists to wide tables and use at most small headings. When "
         "a screenshot comes with a message, it is the user's screen at that moment, shared for "
         "help with what they are doing: ground your answer in it, refer to visible things by "
         "their label or position, give concrete steps (what to click, where, what to type), "
         "and when something you need is not visible, say what to open or show.";
}

base::Json request_body(std::string_view model, const std::vector<Turn>& turns,
                        const CaptureLookup& find_capture) {
  auto input = base::Json::array();
  for (const auto& turn : turns) {
    // A blank turn is skipped whole, before its capture is looked up, so its screenshot isn't sent
    // either.
    if (base::is_blank(turn.text)) continue;
    bool assistant = turn.role == "assistant";
    std::optional<std::string> image;
    // An empty find_capture would throw if called, hence the test. When the capture isn't found,
    // image stays empty and the turn goes out as text alone.
    if (turn.screen && !assistant && find_capture) image = find_capture(*turn.screen);
    base::Json message;
    // The comparison is exact, so "system" or "Assistant" goes out as "user"; standing
    // instructions travel only in the instructions member.
    message["role"] = assistant ? "assistant" : "user";
    if (image) {
      base::Json text_part, image_part;
      text_part["type"] = "input_text";
      text_part["text"] = turn.text;
      image_part["type"] = "input_image";
      image_part["image_url"] = std::move(*image);
      message["content"] = base::Json::array({std::move(text_part), std::move(image_part)});
    } else {
      message["content"] = turn.text;
    }
    input.push_back(std::move(message));
  }
  base::Json body;
  body["model"] = model;
  body["instructions"] = system_prompt();
  body["input"] = std::move(input);
  // With nothing stored and no earlier response referred to, input has to carry the whole
  // conversation each time.
  body["store"] = false;
  body["stream"] = true;
  return body;
}

}  // namespace tovalo::accounts::chatgpt
