#include "web_context.hpp"

#include <mutex>

namespace framework::gtk {

namespace {

// The pages are two small documents that stay loaded: WebKit's default limits are sized for a
// browser with many tabs. The limits sit well above the resting size (about 250 MB resident
// for the bar's web process, 60 MB for the network process): below it, WebKit would read its
// memory map and collect garbage over and over while nothing happens. A process is never
// killed, because a killed bar page would leave an empty window until the reload.
constexpr unsigned kWebProcessMemoryLimitMb = 800;
constexpr unsigned kNetworkProcessMemoryLimitMb = 300;
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
// How often each process measures itself against its limit, in seconds. A measurement reads the
// whole of /proc/self/smaps (about 10 ms of CPU for the network process, more for the bar's);
// WebKit's default of 30 s made it the largest cost of an idle bar. Far below its limit, a
// process needs minutes to grow into it.
constexpr double kMemoryPollSeconds = 300;

WebKitMemoryPressureSettings* memory_settings(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  // Strict first: the conservative threshold must stay below the strict one at every step.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              bool ephemeral) {
  // Both apply to processes started afterwards, so they must come before the first context.
  static std::once_flag before_first_context;
  std::call_once(before_first_context, [] {
    WebKitMemoryPressureSettings* settings = memory_settings(kNetworkProcessMemoryLimitMb);
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
    // The web processes paint the pages on the CPU; compositing stays on GL, so a transparent
    // window still repaints cleanly. Painting on GL costs each painting thread a GL context and
    // its shader compiles: with software GL about 14 MB of private memory for the idle bar,
    // and two small pages gain nothing from it. WebKit offers no setting for this, only a
    // variable its web processes read from the environment they inherit; a value the user set
    // is kept.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // The same way, JavaScriptCore runs the pages' scripts without its JIT: the code and the
    // compilers' memory cost the idle bar's web process about 13 MB of private memory (25 MB of
    // its PSS), and the bar's spring showed every frame without them.
    g_setenv("JSC_useJIT", "0", FALSE);
  });

  const std::string data = (data_dir / "webview").string();
  const std::string cache = (data_dir / "webview" / "cache").string();
  auto manager =
      adopt(ephemeral ? webkit_website_data_manager_new_ephemeral()
                      : WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
                            WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                            "base-cache-directory", cache.c_str(), nullptr)));
  webkit_website_data_manager_set_itp_enabled(manager.get(), FALSE);

  WebKitMemoryPressureSettings* limits = memory_settings(kWebProcessMemoryLimitMb);
  auto context = adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                      manager.get(), "memory-pressure-settings", limits, nullptr)));
  webkit_memory_pressure_settings_free(limits);

  // The smallest memory and disk caches: every resource comes from the embedded table, which
  // is cheap to serve again, and there is no back-forward history worth keeping.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

}  // namespace framework::gtk
