#pragma once
// A framework service: registered on the builder, initialised in order when the app is built.

#include <string_view>

#include "framework/result.hpp"

namespace framework {

class App;

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs on the main thread while the application is built, before any window exists.
  virtual Status init(App& app) = 0;
  // Runs on the main thread when the event loop has ended.
  virtual void shutdown() {}
};

}  // namespace framework
