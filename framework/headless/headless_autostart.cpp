/*
 * Keeps an autostart entry as a flag in memory, with settings that make its calls fail or do
 * nothing. A call with an error set returns it before touching the flag or the counters, so the
 * counters hold successful calls only. One mutex guards all of it.
 */
#include "framework/headless_services.hpp"

namespace framework::headless {

Status HeadlessAutostart::enable() {
  std::lock_guard lock(mutex_);
  if (enable_error_) return fail(*enable_error_);
  ++enables_;
  // With drops on, the call still succeeds and is counted, but the entry stays as it was.
  if (!drop_enables_) on_ = true;
  return {};
}

Status HeadlessAutostart::disable() {
  std::lock_guard lock(mutex_);
  if (disable_error_) return fail(*disable_error_);
  ++disables_;
  on_ = false;
  return {};
}

Result<bool> HeadlessAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  if (query_error_) return fail(*query_error_);
  return on_;
}

// Changes the entry directly, past the set errors and the counters.
void HeadlessAutostart::set_entry(bool on) {
  std::lock_guard lock(mutex_);
  on_ = on;
}

bool HeadlessAutostart::entry() const {
  std::lock_guard lock(mutex_);
  return on_;
}

// The error applies to every later enable() until nullopt clears it.
void HeadlessAutostart::fail_enable(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  enable_error_ = std::move(error);
}

void HeadlessAutostart::fail_disable(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  disable_error_ = std::move(error);
}

void HeadlessAutostart::fail_query(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  query_error_ = std::move(error);
}

void HeadlessAutostart::drop_enables(bool drop) {
  std::lock_guard lock(mutex_);
  drop_enables_ = drop;
}

int HeadlessAutostart::enables() const {
  std::lock_guard lock(mutex_);
  return enables_;
}

int HeadlessAutostart::disables() const {
  std::lock_guard lock(mutex_);
  return disables_;
}

}  // namespace framework::headless
