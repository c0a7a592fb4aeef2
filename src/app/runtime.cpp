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
  for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run_worker(); });
}

void Runtime::run_worker() {
  // A handler that throws leaves run() with its exception; the thread reports it and goes on
  // serving, so no task's fault ends the process.
  for (;;) {
    try {
      workers_.run();
      return;
    } catch (...) {
      report_failure("runtime", std::current_exception());
    }
  }
}

void Runtime::report_failure(const std::string& what, std::exception_ptr error) {
  base::report(what, base::exception_text(error));
  std::fflush(stderr);
}

}  // namespace tovalo
