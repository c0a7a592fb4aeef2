/*
 * Builds the events of a question and sends them to the pages as JSON. The factories fill just the
 * fields their kind uses, and answer_event_json picks the keys by kind, so a page doesn't receive
 * empty fields that mean nothing for that event.
 */
#include "accounts/chatgpt/answer_event.hpp"

#include <utility>

namespace tovalo::accounts::chatgpt {

AnswerEvent AnswerEvent::delta(std::string id, std::string text) {
  AnswerEvent e;
  e.kind = Kind::delta;
  e.id = std::move(id);
  e.text = std::move(text);
  return e;
}

AnswerEvent AnswerEvent::done(std::string id) {
  AnswerEvent e;
  e.kind = Kind::done;
  e.id = std::move(id);
  return e;
}

AnswerEvent AnswerEvent::error(std::string id, std::string message, bool usage) {
  AnswerEvent e;
  e.kind = Kind::error;
  e.id = std::move(id);
  e.message = std::move(message);
  e.usage = usage;
  return e;
}

// delta("q1", "Hi") becomes kind "delta", id "q1" and text "Hi". A field set on an event of the
// wrong kind is silently left out.
framework::Json answer_event_json(const AnswerEvent& event) {
  framework::Json j = framework::Json::object();
  switch (event.kind) {
    case AnswerEvent::Kind::delta:
      j["kind"] = "delta";
      j["id"] = event.id;
      j["text"] = event.text;
      break;
    case AnswerEvent::Kind::done:
      j["kind"] = "done";
      j["id"] = event.id;
      break;
    case AnswerEvent::Kind::error:
      j["kind"] = "error";
      j["id"] = event.id;
      j["message"] = event.message;
      j["usage"] = event.usage;
      break;
  }
  return j;
}

framework::Status emit_chatgpt(const framework::App& app, const AnswerEvent& event) {
  return app.emit("nubo:chatgpt", answer_event_json(event));
}

}  // namespace tovalo::accounts::chatgpt
