#pragma once
// Whether this program serves the desktop's notifications itself: the user's choice (mirror the
// desktop's, or show them only in the bar) against who holds the service, the notice when the
// choice can't be had, and the state the Settings page shows.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "framework/app.hpp"
#include "platform/notification_server.hpp"
#include "settings/record.hpp"

namespace tovalo {

// Mirroring takes the service only when nothing else would show a notification: nobody holds
// it and the bus starts no server for it. "Only in the bar" takes it whenever it is free, and
// waits in line while another server holds it.
bool should_serve(std::string_view mode, const platform::NotificationService& service);

// The managed state: the server and what it last told.
class NotificationServiceState {
 public:
  explicit NotificationServiceState(std::shared_ptr<platform::NotificationServer> server)
      : server_(std::move(server)) {}

  platform::NotificationServer& server() { return *server_; }
  std::optional<platform::NotificationService> current() const;
  // Stores what the server told; true when it differs from before.
  bool told(const platform::NotificationService& service);
  // Stores the mode of a record just applied; true when the user changed it.
  bool mode_applied(const std::string& mode);

 private:
  std::shared_ptr<platform::NotificationServer> server_;
  mutable std::mutex mutex_;
  std::optional<platform::NotificationService> current_;
  std::optional<std::string> mode_;
};

// {"holder": "nobody"|"tovalo"|"other", "server": its name or null, "startsOnDemand": bool},
// or null before the server told anything.
framework::Json notification_service_value(const std::optional<platform::NotificationService>&);

// Starts the server with the stored choice, registers the state and the apply step that hands
// it a new choice. A server that can't reach the bus is one line; mirroring goes on.
void start_notification_service(framework::App& app,
                                std::shared_ptr<platform::NotificationServer> server);
// Gives the name back; at the program's end.
void stop_notification_service(const framework::App& app);

// notification_service: the state above.
void add_notification_service_command(CommandBodies& bodies);

}  // namespace tovalo
