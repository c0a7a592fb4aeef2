#include "web_context.hpp"

#include <mutex>

namespace framework::gtk {

namespace {

// The pages are two small documents that stay loaded: WebKit's default limits are sized for a
// browser with many tabs. Under these limits the web process frees its caches and collects
// garbage early (conservative at 40%, strict at 60% of the limit); it is never killed, because a
// killed bar page would leave an empty window until the reload.
constexpr unsigned kWebProcessMemoryLimitMb = 200;
constexpr unsigned kNetworkProcessMemoryLimitMb = 100;
constexpr double kConservativeThreshold = 0.4;
constexpr double kStrictThreshold = 0.6;

WebKitMemoryPressureSettings* memory_settings(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  return settings;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              bool ephemeral) {
  // Applies to network processes started afterwards, so it must come before the first context.
  static std::once_flag network_limits;
  std::call_once(network_limits, [] {
    WebKitMemoryPressureSettings* settings = memory_settings(kNetworkProcessMemoryLimitMb);
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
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
