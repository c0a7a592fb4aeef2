// Linked into every test binary of the ThreadSanitizer build.
//
// GLib and GIO are not built with the sanitizer: their locks are futexes it cannot see, so
// memory handed between the GDBus worker thread and ours looks unsynchronised. Boost.Asio
// drops the last reference of a shared executor behind a standalone acquire fence, which the
// sanitizer does not model.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:boost::asio::execution::detail::shared_target_executor::~shared_target_executor\n";
}
