#pragma once
// The asynchronous runtime: a worker pool for tasks and asynchronous commands, and a blocking
// pool for work that blocks a thread (screen capture, app enumeration). Started on first use;
// it lives for the process.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovalo {

namespace net = boost::asio;

class Runtime {
 public:
  static Runtime& get();

  net::any_io_executor executor() { return workers_.get_executor(); }
  net::thread_pool& blocking_pool() { return blocking_; }

  // Runs a function on the worker pool; an exception it throws is reported, as "runtime".
  void post(std::function<void()> fn) { net::post(workers_, std::move(fn)); }

  // Starts a detached task; an escaping exception is written to stderr as "tovalo: <what>: …".
  template <class Awaitable>
  void spawn(Awaitable task, std::string what) {
    net::co_spawn(workers_, std::move(task), [what = std::move(what)](std::exception_ptr e) {
      if (e) report_failure(what, e);
    });
  }

  static void report_failure(const std::string& what, std::exception_ptr error);

 private:
  Runtime();
  ~Runtime() = delete;
  void run_worker();  // lives for the process: tasks may run until exit

  net::io_context workers_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  net::thread_pool blocking_;
};

// Runs fn on the blocking pool and resumes the calling task with its result.
template <class F>
auto run_blocking(F fn) -> net::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  // Named, not a temporary: GCC 12 destroys a temporary with captures inside a co_await
  // expression twice.
  auto job = [fn = std::move(fn)]() mutable -> net::awaitable<R> {
    if constexpr (std::is_void_v<R>) {
      fn();
      co_return;
    } else {
      co_return fn();
    }
  };
  co_return co_await net::co_spawn(Runtime::get().blocking_pool(), std::move(job),
                                   net::use_awaitable);
}

}  // namespace tovalo
