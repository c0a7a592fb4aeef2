#pragma once
// A private connection to the session bus for one watcher, with bounded calls, and a thread
// of its own whose main context delivers the signals subscribed on it.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tl/expected.hpp>

#include "platform/os_error.hpp"

namespace tovalo::platform {

OsError os_error(GError* error);  // takes the error over

// A GVariant reference that is released with its holder.
struct VariantRef {
  GVariant* value = nullptr;
  VariantRef() = default;
  explicit VariantRef(GVariant* v) : value(v) {}
  VariantRef(VariantRef&& o) noexcept : value(std::exchange(o.value, nullptr)) {}
  VariantRef& operator=(VariantRef&& o) noexcept {
    std::swap(value, o.value);
    return *this;
  }
  ~VariantRef() {
    if (value) g_variant_unref(value);
  }
  GVariant* get() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

// A connection of its own, not the process-wide one: closing it, or the bus going away,
// doesn't end the process, and a monitor on it can't disturb other users of the bus.
// An empty address stands for the session bus. A bus that never completes the greeting is given
// up after the bound.
inline constexpr std::chrono::milliseconds kConnectBound{5000};
tl::expected<GDBusConnection*, OsError> open_private_session_bus(
    const std::string& address = {}, std::chrono::milliseconds bound = kConnectBound);

class GioSignalBus {
 public:
  using Signal = std::function<void(GVariant* parameters)>;

  // An empty address stands for the session bus.
  static tl::expected<std::shared_ptr<GioSignalBus>, OsError> open(
      std::chrono::milliseconds call_timeout, const std::string& address = {});
  ~GioSignalBus();
  GioSignalBus(const GioSignalBus&) = delete;
  GioSignalBus& operator=(const GioSignalBus&) = delete;

  // A method call that waits at most the bound, by default the call time-out; `reply_type` is
  // checked.
  tl::expected<VariantRef, OsError> call(const std::string& destination, const char* path,
                                         const char* interface, const char* method,
                                         GVariant* parameters, const char* reply_type,
                                         std::chrono::milliseconds bound = {}) const;
  // Properties.Get, unwrapped from its variant.
  tl::expected<VariantRef, OsError> get_property(const std::string& destination, const char* path,
                                                 const char* interface, const char* property,
                                                 std::chrono::milliseconds bound = {}) const;

  // Runs the subscription on the signal thread; `signal` runs there too.
  guint subscribe(const char* sender, const char* interface, const char* member, const char* path,
                  const char* arg0, GDBusSignalFlags flags, Signal signal);
  void unsubscribe(guint id);

 private:
  GioSignalBus(GDBusConnection* connection, std::chrono::milliseconds call_timeout);

  GDBusConnection* connection_;
  int call_timeout_ms_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace tovalo::platform
