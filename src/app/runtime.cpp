#include "app/runtime.hpp"

#include <algorithm>
#include <cstdio>

#include "base/report.hpp"

namespace tovalo {

namespace {
constexpr unsigned kBlockingThreads = 4;
}

Runtime& Runtime::get() {
  // Never destroyed: detached tasks and their threads may outlive main's locals.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

Runtime::Runtime() : guard_(net::make_work_guard(workers_)), blocking_(kBlockingThreads) {
  unsigned n = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { workers_.run(); });
}

void Runtime::report_failure(const std::string& what, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    base::report(what, e.what());
  } catch (...) {
    base::report(what, "unknown error");
  }
}

}  // namespace tovalo
