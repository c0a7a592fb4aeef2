#pragma once
// The page-to-host channel of one web view: the "tovalo" script message handler with a reply.

#include <functional>
#include <memory>
#include <string>

#include "compat.hpp"
#include "framework/backend.hpp"
#include "main_queue.hpp"

namespace framework::gtk {

class PageBridge {
 public:
  using Handler = std::function<void(const PageOrigin& origin, std::string message,
                                     std::function<void(Result<Json>)> reply)>;

  // Listens on the view's content manager; the handler runs on the main thread, and its reply
  // may be called once from any thread.
  PageBridge(WebKitWebView* view, std::shared_ptr<MainQueue> queue, Handler handler);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  static constexpr const char* kHandlerName = "tovalo";

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  std::shared_ptr<MainQueue> queue_;
  Handler handler_;
};

}  // namespace framework::gtk
