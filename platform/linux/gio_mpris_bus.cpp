/*
 * Opens private connections to the session bus within a time bound and runs a signal loop on a
 * thread of its own. Method calls block the thread that makes them, while signal handlers run on
 * the loop's thread. A subscription crosses over: it is queued to the loop's context and the
 * caller waits for the id. Teardown stops and joins the thread before the connection and the
 * context are released.
 */
#include "gio_mpris_bus.hpp"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>

namespace tovalo::platform {

// Null gives an empty OsError. The prefix GDBus puts before a remote error is cut, so
// "GDBus.Error:org.example.Failed: no track" becomes "no track"; the code is kept without its
// error domain.
OsError os_error(GError* error) {
  if (!error) return {};
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  OsError out{error->message ? error->message : "", static_cast<uint32_t>(error->code)};
  g_error_free(error);
  return out;
}

namespace {

// Cancels what it is handed to unless that finished within the bound.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds bound) : cancellable_(g_cancellable_new()) {
    watchdog_ = std::thread([this, bound] {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a done_ set before the wait began; false comes
      // back only when the bound ran out with done_ still unset.
      if (!done_changed_.wait_for(lock, bound, [&] { return done_; }))
        g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      // Set under the mutex, or the watchdog could check done_, miss the notification and sleep
      // out the whole bound. The join precedes the unref because the watchdog may still be
      // cancelling.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watchdog_;
};

}  // namespace

tl::expected<GDBusConnection*, OsError> open_private_session_bus(const std::string& given,
                                                                 std::chrono::milliseconds bound) {
  // One bound covers both steps: with 5000 ms, an address lookup that takes 2000 leaves 3000 for
  // the connection.
  Deadline deadline(bound);
  // Takes the error over either way. After the bound, GIO's own error would only speak of a
  // cancelled operation, so the time-out replaces it.
  auto timed_out = [&](GError* error) {
    if (!deadline.expired()) return os_error(error);
    if (error) g_error_free(error);
    return OsError{"the session bus did not answer in time", ETIMEDOUT};
  };
  GError* error = nullptr;
  gchar* address = given.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION,
                                                                   deadline.cancellable(), &error)
                                 : g_strdup(given.c_str());
  if (!address) return tl::unexpected(timed_out(error));
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, deadline.cancellable(), &error);
  g_free(address);
  if (!connection) return tl::unexpected(timed_out(error));
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

tl::expected<std::shared_ptr<GioSignalBus>, OsError> GioSignalBus::open(
    std::chrono::milliseconds call_timeout, const std::string& address) {
  auto connection = open_private_session_bus(address);
  if (!connection) return tl::unexpected(connection.error());
  return std::shared_ptr<GioSignalBus>(new GioSignalBus(*connection, call_timeout));
}

// Takes over the connection's reference. context_ must stay declared before loop_, since members
// are initialised in that order and the loop is made from the context.
GioSignalBus::GioSignalBus(GDBusConnection* connection, std::chrono::milliseconds call_timeout)
    : connection_(connection),
      call_timeout_ms_(static_cast<int>(call_timeout.count())),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "tovalo-dbus");
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

GioSignalBus::~GioSignalBus() {
  g_main_loop_quit(loop_);
  thread_.join();
  // Pending destroy notifications of the subscriptions run here, on no thread of the loop.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

tl::expected<VariantRef, OsError> GioSignalBus::call(const std::string& destination,
                                                     const char* path, const char* interface,
                                                     const char* method, GVariant* parameters,
                                                     const char* reply_type,
                                                     std::chrono::milliseconds bound) const {
  GError* error = nullptr;
  // Blocks the calling thread. A bound of zero, the default, falls back to call_timeout_ms_.
  // Without auto-start, a call to a name nobody owns fails instead of launching its service. A
  // null reply_type accepts any reply.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, destination.c_str(), path, interface, method, parameters,
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      bound.count() > 0 ? static_cast<int>(bound.count()) : call_timeout_ms_, nullptr, &error);
  if (!reply) return tl::unexpected(os_error(error));
  return VariantRef(reply);
}

tl::expected<VariantRef, OsError> GioSignalBus::get_property(
    const std::string& destination, const char* path, const char* interface, const char* property,
    std::chrono::milliseconds bound) const {
  auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, property), "(v)", bound);
  if (!reply) return tl::unexpected(reply.error());
  GVariant* inner = nullptr;
  // Takes a reference of its own to the inner value, which therefore outlives the reply:
  // (<'Playing'>,) gives 'Playing'.
  g_variant_get(reply->get(), "(v)", &inner);
  return VariantRef(inner);
}

namespace {

struct Subscription {
  GDBusConnection* connection;
  std::string sender, interface, member, path, arg0;
  GDBusSignalFlags flags;
  GioSignalBus::Signal signal;
  std::promise<guint> id;
};

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
  (*static_cast<GioSignalBus::Signal*>(data))(parameters);
}

// GDBus reads null as "match anything"; subscribe() stored such a null as an empty string.
const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

guint GioSignalBus::subscribe(const char* sender, const char* interface, const char* member,
                              const char* path, const char* arg0, GDBusSignalFlags flags,
                              Signal signal) {
  auto* request = new Subscription{connection_,
                                   sender ? sender : "",
                                   interface ? interface : "",
                                   member ? member : "",
                                   path ? path : "",
                                   arg0 ? arg0 : "",
                                   flags,
                                   std::move(signal),
                                   {}};
  // Taken before the hand-over, because the request is deleted once it has run; the future's state
  // outlives it.
  auto id = request->id.get_future();
  // Signals are delivered in the main context that was the thread's default when subscribing,
  // so the subscription is made on the signal thread.
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Subscription*>(data);
        // On the heap because it must live as long as the subscription; GDBus deletes it through
        // the last callback after unsubscribing.
        auto* handler = new Signal(std::move(r->signal));
        guint id = g_dbus_connection_signal_subscribe(
            r->connection, or_null(r->sender), or_null(r->interface), or_null(r->member),
            or_null(r->path), or_null(r->arg0), r->flags, on_signal, handler,
            [](gpointer h) { delete static_cast<Signal*>(h); });
        r->id.set_value(id);
        return G_SOURCE_REMOVE;
      },
      request, [](gpointer data) { delete static_cast<Subscription*>(data); });
  return id.get();
}

// Doesn't wait for the signal thread: a handler running there may end after this returns, and the
// handler object is freed later, in context_.
void GioSignalBus::unsubscribe(guint id) { g_dbus_connection_signal_unsubscribe(connection_, id); }

}  // namespace tovalo::platform
