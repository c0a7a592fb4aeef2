#pragma once
// The clipboard as a service: its text is written through App::write_clipboard_text, which the
// backend serves on the main thread; the service only takes its place among the others.

#include "framework/service.hpp"

namespace framework {

class Clipboard : public Service {
 public:
  std::string_view name() const override { return "clipboard"; }
  Status init(App&) override { return {}; }
};

}  // namespace framework
