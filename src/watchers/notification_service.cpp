/*
 * Decides whether to serve notifications from two inputs: the user's mode and the server's report
 * of who holds the name. A report comes in through the callback given to start, a new mode through
 * the apply step, and both routes end in should_serve and serve. NotificationServiceState keeps
 * the last value of each input under its mutex and tells whether a new one differs. The notice
 * about another server depends on that answer, so unchanged input doesn't repeat it.
 */
#include "watchers/notification_service.hpp"

#include "base/report.hpp"
#include "events/outbox.hpp"
#include "settings/store.hpp"

namespace tovalo {

using Holder = platform::NotificationService::Holder;

bool should_serve(std::string_view mode, const platform::NotificationService& service) {
  if (mode == kNotificationsOnlyInBar) return true;
  // With holder nobody and starts_on_demand true this gives false, since a server would be started
  // for the next notification. With holder us and starts_on_demand false it gives true, so a name
  // already held is kept.
  return service.holder != Holder::other && !service.starts_on_demand;
}

std::optional<platform::NotificationService> NotificationServiceState::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool NotificationServiceState::told(const platform::NotificationService& service) {
  std::lock_guard lock(mutex_);
  // An empty current_ compares unequal to any service, so the first report counts as a change.
  bool changed = current_ != service;
  current_ = service;
  return changed;
}

bool NotificationServiceState::mode_applied(const std::string& mode) {
  std::lock_guard lock(mutex_);
  // The first call finds mode_ empty and returns false, so recording the stored mode at the start
  // doesn't pass for a user's choice. After that, only a different mode gives true.
  bool changed = mode_ && *mode_ != mode;
  mode_ = mode;
  return changed;
}

framework::Json notification_service_value(
    const std::optional<platform::NotificationService>& service) {
  if (!service) return nullptr;
  const char* holder = service->holder == Holder::us      ? "tovalo"
                       : service->holder == Holder::other ? "other"
                                                          : "nobody";
  // The server field is null in two cases: no other server holds the name, or one does but its
  // name is empty.
  return framework::Json{
      {"holder", holder},
      {"server", service->holder == Holder::other && !service->other_name.empty()
                     ? framework::Json(service->other_name)
                     : framework::Json(nullptr)},
      {"startsOnDemand", service->starts_on_demand},
  };
}

namespace {

// Multiplied before the cast, so a fraction of a second would survive: 2.5 becomes 2500 ms.
std::chrono::milliseconds card_time(const Settings& settings) {
  return std::chrono::milliseconds(
      static_cast<int64_t>(settings.notifications.duration_secs * 1000));
}

Settings current_settings(const framework::App& app) {
  auto* store = app.try_state<SettingsStore>();
  return store ? store->snapshot() : default_settings();
}

// The user asked for the bar alone and another server keeps the name: said once each time
// that becomes so.
void tell_kept_by_other(const framework::App& app, const platform::NotificationService& service) {
  std::string who = service.other_name.empty() ? std::string("Another notification server")
                                               : "\u201C" + service.other_name + "\u201D";
  post_notice(app, "Notifications still shown by the desktop",
              who +
                  " shows the desktop's notifications, so the bar mirrors them. They show "
                  "only in the bar once it stops.");
}

void decide(const framework::App& app, NotificationServiceState& state,
            const platform::NotificationService& service, bool changed) {
  std::string mode = current_settings(app).notifications.mode;
  // An identical report shows no second notice, but serve is still called with the current
  // decision.
  if (changed && mode == kNotificationsOnlyInBar && service.holder == Holder::other)
    tell_kept_by_other(app, service);
  state.server().serve(should_serve(mode, service));
}

}  // namespace

void start_notification_service(framework::App& app,
                                std::shared_ptr<platform::NotificationServer> server) {
  if (!server) return;
  auto& state = app.manage(std::make_shared<NotificationServiceState>(server));
  auto settings = current_settings(app);
  // The mode and the expiry are set before start, because the first report may come as soon as the
  // server runs.
  state.mode_applied(settings.notifications.mode);
  server->set_default_expiry(card_time(settings));
  // The callback keeps a reference to state, so the registered object must live as long as reports
  // can come. told runs before decide is entered, so current() already gives the new report by
  // then.
  auto started = server->start([app, &state](const platform::NotificationService& service) {
    decide(app, state, service, state.told(service));
  });
  if (!started) {
    base::report("can't serve notifications", started.error().message);
    // No apply step is added for a server that didn't start, but the state stays registered for
    // the command and for stopping.
    return;
  }
  if (auto* store = app.try_state<SettingsStore>())
    store->add_apply_step(
        ApplyStep::notification_service,
        [&state](const framework::App& a, const Settings& s) -> framework::Status {
          state.server().set_default_expiry(card_time(s));
          bool changed = state.mode_applied(s.notifications.mode);
          auto service = state.current();
          // Without a report there is no holder to judge by. The first one calls decide, which
          // reads the mode from the settings itself.
          if (!service) return {};
          // The bar alone just asked for and not to be had: said again.
          if (changed && s.notifications.mode == kNotificationsOnlyInBar &&
              service->holder == Holder::other)
            tell_kept_by_other(a, *service);
          state.server().serve(should_serve(s.notifications.mode, *service));
          return {};
        });
}

void stop_notification_service(const framework::App& app) {
  // The state is absent when the program was started without a server, and then there is nothing
  // to stop.
  if (auto* state = app.try_state<NotificationServiceState>()) state->server().stop();
}

void add_notification_service_command(CommandBodies& bodies) {
  bodies.add("notification_service", {},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               auto* state = app.try_state<NotificationServiceState>();
               // A missing state and a missing report both become an empty optional, which the
               // page receives as null.
               return notification_service_value(state ? state->current() : std::nullopt);
             });
}

}  // namespace tovalo
