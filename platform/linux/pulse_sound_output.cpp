/*
 * Plays one sound through a PulseAudio server, blocking the calling thread until it has been heard
 * or has failed. Each play builds its own loop, context and stream, waits for the context and then
 * the stream to become ready, writes the samples as room appears, and drains. No callbacks are
 * registered: every wait goes through run_until, which turns the loop and polls a state. Only the
 * application name and server address outlive a play.
 */
#include "platform/linux/pulse_sound_output.hpp"

#include <fmt/format.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tovalo::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A server that accepts and then says nothing costs one play this long, not the thread.
constexpr auto kServerWait = std::chrono::seconds(5);
// The loop wakes at least this often to look at its deadline.
constexpr int kSliceUs = 100'000;

// A loop of the play's own, run on the calling thread only while the play waits.
class Loop {
 public:
  Loop() : loop_(pa_mainloop_new()) {}
  ~Loop() {
    if (loop_) pa_mainloop_free(loop_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Null when the loop couldn't be made; play checks this first, because run_until hands loop_ to
  // the library unchecked.
  pa_mainloop_api* api() const { return loop_ ? pa_mainloop_get_api(loop_) : nullptr; }

  // False once the deadline passes before `done` holds, or if the loop fails.
  bool run_until(const std::function<bool()>& done, Clock::time_point deadline) {
    // The condition is tested before the clock, so one that already holds succeeds even past the
    // deadline.
    while (!done()) {
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      // One turn of the loop, sleeping a slice at most: with 5 s left the sleep is capped at
      // 100000 us, with 30 ms left at 30000. The minimum is taken as long long because a long
      // sound's remaining microseconds may not fit an int.
      if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left, kSliceUs))) < 0 ||
          pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

 private:
  pa_mainloop* loop_;
};

struct ContextEnd {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamEnd {
  void operator()(pa_stream* s) const {
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};

class PulseSoundOutput final : public SoundOutput {
 public:
  PulseSoundOutput(std::string application, std::string server)
      : application_(std::move(application)), server_(std::move(server)) {}

  tl::expected<void, std::string> play(const Sound& sound) override {
    if (sound.samples.empty()) return {};
    Loop loop;
    if (!loop.api()) return tl::unexpected(std::string("can't start the sound server's client"));

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, application_.c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
    // Declared after the loop and before the stream, so destruction runs stream, context, loop;
    // each still needs the one freed after it.
    std::unique_ptr<pa_context, ContextEnd> context(
        pa_context_new_with_proplist(loop.api(), application_.c_str(), props));
    pa_proplist_free(props);
    if (!context) return tl::unexpected(std::string("can't start the sound server's client"));
    // Needs the live context: the library keeps the last error there, for stream calls too.
    auto failure = [&](std::string_view what) {
      return tl::unexpected(
          fmt::format("{}: {}", what, pa_strerror(pa_context_errno(context.get()))));
    };

    // Never spawn a server: a desktop without one simply hears nothing.
    if (pa_context_connect(context.get(), server_.empty() ? nullptr : server_.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return failure("no sound server");
    // A failed or closed context ends the wait too, so a refused connection is reported at once
    // and not after five seconds; the state check after the wait tells the two apart.
    auto connected = [&] {
      auto state = pa_context_get_state(context.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!loop.run_until(connected, Clock::now() + kServerWait))
      return tl::unexpected(std::string("the sound server didn't answer"));
    if (pa_context_get_state(context.get()) != PA_CONTEXT_READY) return failure("no sound server");

    const pa_sample_spec spec{PA_SAMPLE_S16NE, sound.rate, 1};
    std::unique_ptr<pa_stream, StreamEnd> stream(
        pa_stream_new(context.get(), sound.name.c_str(), &spec, nullptr));
    if (!stream) return failure("the sound server refused the stream");
    if (pa_stream_connect_playback(stream.get(), nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                   nullptr) < 0)
      return failure("the sound server refused the stream");
    auto ready = [&] {
      auto state = pa_stream_get_state(stream.get());
      return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    if (!loop.run_until(ready, Clock::now() + kServerWait))
      return tl::unexpected(std::string("the sound server didn't answer"));
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY)
      return failure("the sound server refused the stream");

    // The whole sound, written as the server makes room, then played out.
    const auto length = std::chrono::microseconds(static_cast<long long>(sound.samples.size()) *
                                                  1'000'000 / std::max(sound.rate, 1u));
    // One deadline covers all the writes and the drain: 24000 samples at 48000 Hz last 500000 us,
    // so they get 5.5 s.
    const auto deadline = Clock::now() + kServerWait + length;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound.samples.data());
    const size_t total = sound.samples.size() * sizeof(int16_t);
    for (size_t offset = 0; offset < total;) {
      size_t room = pa_stream_writable_size(stream.get());
      if (room == static_cast<size_t>(-1)) return failure("the sound stream failed");
      if (room == 0) {
        // The error value isn't 0 either, so it ends this wait and is reported by the check at the
        // top of the next pass.
        if (!loop.run_until([&] { return pa_stream_writable_size(stream.get()) != 0; }, deadline))
          return tl::unexpected(std::string("the sound server stopped taking the sound"));
        continue;
      }
      size_t n = std::min(room, total - offset);
      // Whole samples only: room for 4097 bytes sends 4096. Room for a single byte would round to
      // 0 and never advance, so one sample goes out anyway; total and offset are both even, so two
      // bytes always remain.
      n -= n % sizeof(int16_t);
      if (n == 0) n = sizeof(int16_t);
      if (pa_stream_write(stream.get(), bytes + offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return failure("the sound stream failed");
      offset += n;
    }
    pa_operation* drain = pa_stream_drain(stream.get(), nullptr, nullptr);
    if (!drain) return failure("the sound stream failed");
    bool drained = loop.run_until(
        [&] { return pa_operation_get_state(drain) != PA_OPERATION_RUNNING; }, deadline);
    pa_operation_unref(drain);
    if (!drained) return tl::unexpected(std::string("the sound server didn't play the sound out"));
    // The drain also stops running when the stream dies under it, so ending in time doesn't prove
    // that the sound was played.
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY)
      return failure("the sound stream failed");
    return {};
  }

 private:
  std::string application_;
  std::string server_;
};

}  // namespace

std::unique_ptr<SoundOutput> make_pulse_sound_output(std::string application, std::string server) {
  return std::make_unique<PulseSoundOutput>(std::move(application), std::move(server));
}

}  // namespace tovalo::platform
