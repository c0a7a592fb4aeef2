#include "web_view.hpp"

#include <malloc.h>

#include <cstdio>

#include "app_scheme.hpp"
#include "base/report.hpp"
#include "gobject_ptr.hpp"

namespace framework::gtk {

namespace {

// Every navigation of every frame stays on the app scheme: remote pages, data: and blob:
// documents never load, so no foreign document ever shares the view with the bridge. Links
// leave through the host's own command instead. New windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_app_uri(uri)) return FALSE;  // the default: load it
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// The bar must not stay blank after its web process dies (crash, out of memory): load it again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
  tovalo::base::report(std::string("web process of a window ") + why, "reloading the page");
  webkit_web_view_reload(view);
}

// Serving a page decompresses its documents and scripts, and the start parses settings and
// builds the windows: all freed by the time the page has loaded, but left as holes in the heap
// that glibc keeps resident. Handed back once the loop is idle after each load.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

WebKitSettings* make_settings(const WebViewOptions& options) {
  return webkit_settings_new_with_settings(
      "user-agent", options.user_agent.c_str(),                //
      "enable-javascript", options.javascript ? TRUE : FALSE,  //
      // No history to go back to: the page cache would only hold memory.
      "enable-page-cache", FALSE,                          //
      "enable-developer-extras", FALSE,                    //
      "enable-back-forward-navigation-gestures", FALSE,    //
      "javascript-can-open-windows-automatically", FALSE,  //
      nullptr);
}

}  // namespace

std::string app_page_uri(const std::string& url) {
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return std::string(kAppOrigin) + "/" + path;
}

WebKitWebView* make_web_view(const WebViewOptions& options) {
  auto manager = adopt(make_content_manager(*options.scripts));
  auto settings = adopt(make_settings(options));
  GObject* object =
      options.related
          ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                               options.related, "user-content-manager",
                                               manager.get(), "settings", settings.get(), nullptr))
          : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options.context,
                                               "user-content-manager", manager.get(), "settings",
                                               settings.get(), nullptr));
  auto* view = WEBKIT_WEB_VIEW(object);
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!options.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  return view;
}

}  // namespace framework::gtk
