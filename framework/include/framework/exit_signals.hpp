#pragma once
// SIGTERM and SIGINT end the program even when the main thread is stuck in a system call:
// the signal is taken on a thread of its own, asks the event loop to quit, and if the process
// has not ended a grace time later, it ends anyway with one line on stderr.

#include <chrono>
#include <functional>

namespace framework {

inline constexpr std::chrono::seconds kExitGrace{5};

// Installs the handlers (once per process) and sets what a signal asks for; `quit` runs on the
// signal thread. Installed again, the new function replaces the old one.
void watch_exit_signals(std::function<void()> quit, std::chrono::milliseconds grace = kExitGrace);

// The loop has ended: a signal from now on only starts the grace time.
void forget_exit_quit();

}  // namespace framework
