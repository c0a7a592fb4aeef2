#pragma once
// The single-instance guard, keyed to the application identifier. A second start hands its
// working folder and arguments to the running copy and ends with exit code 0.

#include <functional>
#include <string>
#include <vector>

#include "framework/service.hpp"

namespace framework {

class SingleInstance : public Service {
 public:
  // Runs on the main thread of the running copy.
  using Callback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

  explicit SingleInstance(Callback callback);
  // Takes the guard ahead of the build, before anything needs the display: a second start hands
  // over here and ends with code 0. The service then keeps the guard taken here.
  static Status claim(const std::string& identifier);
  ~SingleInstance() override;
  std::string_view name() const override { return "single-instance"; }
  Status init(App& app) override;
  void shutdown() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's own command line and working folder, as the guard hands them over (and a
// restart passes them to the new program).
void set_process_arguments(int argc, char** argv);

}  // namespace framework
