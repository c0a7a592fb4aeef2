/*
 * Creates the broker, hands it to the app as managed state and spawns its listener, whose events
 * come back through the callbacks built here.
 */
#include "broker/start.hpp"

#include "app/runtime.hpp"
#include "events/outbox.hpp"

namespace tovalo::broker {

BrokerEvents app_events(framework::App app) {
  BrokerEvents events;
  // Each callback captures its own copy of the app, since they outlive this call.
  events.permission = [app](const PendingPermission& p) { emit_permission(app, to_json(p)); };
  events.permission_cancel = [app](const std::string& id) { emit_permission_cancel(app, id); };
  events.notice = [app](const std::string& title, const std::string& body) {
    post_notice(app, title, body);
  };
  return events;
}

framework::Status start_broker(framework::App& app, ServerOptions options) {
  auto broker = create_broker(app);
  if (!broker) return tl::unexpected(broker.error());
  app.manage(*broker);
  Runtime::get().spawn(serve_broker(*broker, app_events(app), options), "broker listener");
  return {};
}

}  // namespace tovalo::broker
