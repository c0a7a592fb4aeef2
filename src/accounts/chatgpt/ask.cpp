#include "accounts/chatgpt/ask.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <mutex>
#include <utility>

#include "accounts/chatgpt/account_tokens.hpp"
#include "accounts/chatgpt/answer_event.hpp"
#include "accounts/chatgpt/answer_stream.hpp"
#include "accounts/chatgpt/fetch_models.hpp"
#include "accounts/status.hpp"
#include "app/runtime.hpp"
#include "base/report.hpp"
#include "screen/screens.hpp"
#include "settings/store.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

namespace asio = boost::asio;

constexpr char kCouldNotAnswer[] = "ChatGPT couldn't answer. Try again.";
constexpr std::chrono::milliseconds kDeltaFrame{16};

// One question's run: its work and its cancel race on one strand. The work is told to stop
// through `stop_work`; its pieces pass the stop flag first, so once a question is stopped
// nothing more reaches the pages, even while the transfer takes its time to notice.
class QuestionRun final : public Cancellable,
                          public StopFlag,
                          public std::enable_shared_from_this<QuestionRun> {
 public:
  explicit QuestionRun(const asio::any_io_executor& executor)
      : strand(asio::make_strand(executor)), wake(strand, asio::steady_timer::time_point::max()) {}

  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    asio::post(strand, [self = shared_from_this()] {
      self->cancelled = true;
      self->wake.cancel();
    });
  }

  bool stopped() const override {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // Pieces go to the pages at most once a frame, joined: a stream of a million tiny deltas is
  // then a few hundred page events, not a million scripts for the web process to run.
  void emit_delta(const framework::App& app, std::string_view id, std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    held_.append(text);
    auto now = std::chrono::steady_clock::now();
    if (now - sent_at_ >= kDeltaFrame) {
      send_held(app, id, now);
    } else if (!flush_armed_ && !held_.empty()) {
      flush_armed_ = true;
      flush_.expires_at(sent_at_ + kDeltaFrame);
      flush_.async_wait([self = shared_from_this(), app, id = std::string(id)](auto) {
        std::lock_guard lock(self->mutex_);
        self->flush_armed_ = false;
        if (!self->stopped_) self->send_held(app, id, std::chrono::steady_clock::now());
      });
    }
  }

  // What is held goes out before the question's final event.
  void flush(const framework::App& app, std::string_view id) {
    std::lock_guard lock(mutex_);
    if (!stopped_) send_held(app, id, std::chrono::steady_clock::now());
  }

  asio::strand<asio::any_io_executor> strand;
  // On the strand only: woken when the work ends or the cancel fires.
  asio::steady_timer wake;
  asio::cancellation_signal stop_work;
  bool cancelled = false;
  std::optional<std::optional<AskError>> outcome;  // the work's result once it has ended

 private:
  void send_held(const framework::App& app, std::string_view id,
                 std::chrono::steady_clock::time_point now) {
    if (held_.empty()) return;
    (void)emit_chatgpt(app, AnswerEvent::delta(std::string(id), std::move(held_)));
    held_.clear();
    sent_at_ = now;
  }

  mutable std::mutex mutex_;
  bool stopped_ = false;
  // Under the mutex: the text not sent yet, when pieces last went out, the pending send.
  std::string held_;
  std::chrono::steady_clock::time_point sent_at_{};
  asio::steady_timer flush_{strand};
  bool flush_armed_ = false;
};

AskError internal_failure(std::exception_ptr error) {
  std::string what = base::exception_text(error);
  base::report("chatgpt question", what);
  return {kCouldNotAnswer, false};
}

uint16_t status_of(long status) {
  return status < 0 || status > 65535 ? 0 : static_cast<uint16_t>(status);
}

bool success(long status) { return status >= 200 && status <= 299; }

std::optional<std::string> model_setting(const framework::App& app) {
  auto* store = app.try_state<SettingsStore>();
  return store ? settings_snapshot(*store).chat_gpt.model : std::nullopt;
}

// The work against the cancel, on the run's strand. Nullopt: succeeded or cancelled.
asio::awaitable<std::optional<AskError>> race(framework::App app,
                                              std::shared_ptr<const AccountsContext> context,
                                              std::shared_ptr<QuestionRun> run, std::string id,
                                              std::vector<Turn> turns) {
  auto finished = [run](std::exception_ptr error, std::optional<AskError> result) {
    // A stopped work may end by throwing at its next step; that is no failure to report.
    if (error && !run->cancelled) result = internal_failure(error);
    run->outcome = std::move(result);
    run->wake.cancel();
  };
  asio::co_spawn(run->strand, ask_chatgpt(app, context, std::move(id), std::move(turns), run),
                 asio::bind_cancellation_slot(run->stop_work.slot(), std::move(finished)));
  while (!run->cancelled && !run->outcome) {
    boost::system::error_code ignored;
    co_await run->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  // A stop is told to the work before it reaches the strand: a work that ended on it (its
  // transfer refused the rest of the answer) ended as stopped, not failed.
  if (run->outcome && !run->stopped()) co_return *run->outcome;
  if (run->outcome) co_return std::nullopt;
  // Whatever step the work is at ends now; its transfer is aborted and its result dropped.
  run->stop_work.emit(asio::cancellation_type::terminal);
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<std::optional<AskError>> ask_chatgpt(framework::App app,
                                                     std::shared_ptr<const AccountsContext> context,
                                                     std::string id, std::vector<Turn> turns,
                                                     std::shared_ptr<StopFlag> stop) {
  auto status = chatgpt_status(app.state<ChatGpt>());
  if (auto refused = plan_check(status.connected, status.plan_usage)) co_return refused;

  auto token = co_await chatgpt_access_token(app, context);
  if (!token) co_return AskError{token.error(), false};

  std::string model;
  if (auto setting = model_setting(app)) {
    model = std::move(*setting);
  } else {
    auto models = co_await fetch_chatgpt_models(app, context);
    if (!models) co_return AskError{models.error(), false};
    if (models->empty()) co_return AskError{kNoModels, false};
    model = models->front().id;
  }
  if (stop->stopped()) co_return std::nullopt;

  auto* screens = app.try_state<screen::Screens>();
  CaptureLookup find_capture = [screens](std::string_view capture) -> std::optional<std::string> {
    return screens ? screens->find_capture(capture) : std::nullopt;
  };
  http::Request request;
  request.method = "POST";
  request.url = context->openai.api_base() + "/responses";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = request_body(model, turns, find_capture)
                     .dump(-1, ' ', false, base::Json::error_handler_t::replace);
  turns.clear();

  auto client = context->streaming_client();
  const size_t max_error_body = client.settings().max_body;
  long head_status = 0;
  std::string error_body;  // a non-2xx reply is read whole, as JSON
  bool error_body_lost = false;
  std::optional<AskError> failure;
  AnswerStream stream([&](std::string_view text) { stop->emit_delta(app, id, text); });
  request.on_head = [&](long status, const http::Headers&) { head_status = status; };
  request.on_body = [&](std::string_view piece) {
    if (stop->stopped()) return false;
    if (!success(head_status)) {
      if (error_body.size() + piece.size() > max_error_body) {
        error_body_lost = true;
        return false;
      }
      error_body.append(piece);
      return true;
    }
    failure = stream.feed(piece);
    return !failure && !stop->stopped();
  };

  auto outcome = co_await client.send(std::move(request), asio::use_awaitable);
  if (failure) co_return failure;
  if (!outcome) {
    const auto& error = outcome.error();
    if (!error.answered()) co_return AskError{"couldn't reach OpenAI: " + error.text, false};
    long answered = error.status ? error.status : head_status;
    // A refusal whose body could not be read counts as one without a body.
    if (!success(answered)) co_return error_reply(status_of(answered), "");
    co_return AnswerStream::read_failed(error.text);
  }
  if (!success(outcome->status))
    co_return error_reply(status_of(outcome->status), error_body_lost ? "" : error_body);
  co_return stream.finish();
}

asio::awaitable<void> chatgpt_ask(framework::App app,
                                  std::shared_ptr<const AccountsContext> context, std::string id,
                                  std::vector<Turn> turns) {
  auto& state = app.state<ChatGpt>();
  auto run = std::make_shared<QuestionRun>(Runtime::get().executor());
  std::optional<CancelSender> displaced;
  {
    std::lock_guard lock(state.mutex);
    displaced = state.in_flight.put(id, CancelSender(run));
  }
  displaced.reset();  // stops the question that held this id before

  std::optional<AskError> result;
  try {
    auto racing = race(app, context, run, id, std::move(turns));
    result = co_await asio::co_spawn(run->strand, std::move(racing), asio::use_awaitable);
  } catch (...) {
    result = internal_failure(std::current_exception());
  }

  // Before the entry goes: dropping it fires the cancel, which drops what is held.
  run->flush(app, id);
  std::optional<CancelSender> own;
  {
    std::lock_guard lock(state.mutex);
    own = state.in_flight.take_own(id, run.get());
  }
  own.reset();

  if (result) {
    (void)emit_chatgpt(app, AnswerEvent::error(id, result->message, result->usage));
  } else {
    (void)emit_chatgpt(app, AnswerEvent::done(id));
  }
}

void chatgpt_stop(ChatGpt& chatgpt, std::string_view id) {
  std::lock_guard lock(chatgpt.mutex);
  // Sending on a question that has just ended does nothing.
  if (auto sender = chatgpt.in_flight.take(id)) sender->send();
}

}  // namespace tovalo::accounts::chatgpt
