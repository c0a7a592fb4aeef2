#include "bar/services.hpp"

#include "bar/report.hpp"
#include "platform/monotonic_clock.hpp"
#include "platform/x11_desktop.hpp"

namespace tovalo {

BarServices::BarServices(std::unique_ptr<platform::Pointer> pointer,
                         std::unique_ptr<platform::Foreground> desktop,
                         std::unique_ptr<platform::AppBarShell> shell,
                         std::unique_ptr<platform::Clock> clock)
    : pointer_(std::move(pointer)),
      desktop_(std::move(desktop)),
      shell_(std::move(shell)),
      clock_(std::move(clock)),
      appbar_(*shell_, bar_report) {}

std::shared_ptr<BarServices> make_desktop_bar_services() {
  return std::make_shared<BarServices>(
      std::make_unique<platform::X11Pointer>(), std::make_unique<platform::X11Foreground>(),
      std::make_unique<platform::X11AppBarShell>(), std::make_unique<platform::MonotonicClock>());
}

}  // namespace tovalo
