#pragma once
// The payload of `nubo:chatgpt`: a piece of an answer, or the one final event of a question.
// It goes straight to every page that listens, not through the Outbox.

#include <string>

#include "framework/app.hpp"

namespace tovalo::accounts::chatgpt {

struct AnswerEvent {
  enum class Kind { delta, done, error };
  Kind kind = Kind::done;
  std::string id;
  std::string text;     // delta
  std::string message;  // error
  bool usage = false;   // error: the plan's usage limit

  static AnswerEvent delta(std::string id, std::string text);
  static AnswerEvent done(std::string id);
  static AnswerEvent error(std::string id, std::string message, bool usage);
};

// {kind,id,text} | {kind,id} | {kind,id,message,usage}
framework::Json answer_event_json(const AnswerEvent& event);

framework::Status emit_chatgpt(const framework::App& app, const AnswerEvent& event);

}  // namespace tovalo::accounts::chatgpt
