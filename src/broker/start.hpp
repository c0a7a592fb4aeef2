#pragma once
// Starting the broker from the setup step, and its events going through the Outbox.

#include "broker/server.hpp"
#include "framework/app.hpp"
#include "framework/result.hpp"

namespace tovalo::broker {

// nubo:permission and nubo:permission-cancel through the Outbox, and program notices.
BrokerEvents app_events(framework::App app);

// Creates the Broker (its token file), registers it as managed state and starts the listener
// task on the runtime. Only a failure of the token file fails; a port already taken is posted
// as the notice "Claude broker is off" and the program runs on without the broker.
framework::Status start_broker(framework::App& app, ServerOptions options = {});

}  // namespace tovalo::broker
