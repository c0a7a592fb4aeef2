/*
 * Takes ownership of the platform services and builds the top AppBar on one of them.
 */
#include "bar/services.hpp"

#include "bar/report.hpp"

namespace tovalo {

// appbar_ is built from *shell_, so shell_ must not be null and must stay declared before appbar_:
// members are initialised in declaration order.
BarServices::BarServices(std::unique_ptr<platform::Pointer> pointer,
                         std::unique_ptr<platform::Foreground> desktop,
                         std::unique_ptr<platform::AppBarShell> shell,
                         std::shared_ptr<platform::Clock> clock,
                         std::unique_ptr<platform::DesktopEvents> events,
                         std::unique_ptr<platform::FullscreenStacking> stacking)
    : pointer_(std::move(pointer)),
      desktop_(std::move(desktop)),
      shell_(std::move(shell)),
      clock_(std::move(clock)),
      events_(std::move(events)),
      stacking_(std::move(stacking)),
      appbar_(*shell_, bar_report) {}

}  // namespace tovalo
