#pragma once
// A web view for one of the host's pages: the injected scripts, the settings, and the navigation
// policy that keeps every frame on the app scheme.

#include <string>
#include <vector>

#include "compat.hpp"

namespace framework::gtk {

struct WebViewOptions {
  WebKitWebContext* context = nullptr;
  // A live view of the same context: the new view then shares its web process.
  WebKitWebView* related = nullptr;
  const std::vector<std::string>* scripts = nullptr;  // injected at document start, in order
  std::string user_agent;
  bool javascript = true;
  bool transparent = false;
  bool drag_drop = true;  // files and text dropped on the page reach it
};

// A floating reference, as gtk widgets are: adding it to a container takes it.
WebKitWebView* make_web_view(const WebViewOptions& options);

// The address of an application page ("index.html" → "app://localhost/index.html").
std::string app_page_uri(const std::string& url);

}  // namespace framework::gtk
