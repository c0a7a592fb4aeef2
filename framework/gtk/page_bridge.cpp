#include "page_bridge.hpp"

#include "gobject_ptr.hpp"

namespace framework::gtk {

namespace {

// A reply that WebKit waits for. It must be answered and released on the main thread, whichever
// thread the host answers from; answered on destruction if the host never did.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js, std::shared_ptr<MainQueue> queue)
      : reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))),
        queue_(std::move(queue)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!reply_) return;
    if (queue_->on_main_thread()) {
      release(reply_, js_);
    } else {
      // Raw pointers: if the queue is closed the post is dropped and the references leak with
      // the ending process, rather than being released off the main thread.
      auto* reply = reply_;
      auto* js = js_;
      queue_->post([reply, js] { release(reply, js); });
    }
  }

  // Main thread.
  void answer(const Result<Json>& result) {
    if (!reply_) return;
    if (result) {
      // As JSON text, which the bridge script parses: WebKit carries a reply object across as
      // an unordered map, and the pages rely on the order of members. Invalid UTF-8 from the
      // host must not throw here; it is replaced, not dropped.
      const std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      auto value = adopt(jsc_value_new_string(js_, text.c_str()));
      webkit_script_message_reply_return_value(reply_, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
    release(std::exchange(reply_, nullptr), std::exchange(js_, nullptr));
  }

  const std::shared_ptr<MainQueue>& queue() const { return queue_; }

 private:
  static void release(WebKitScriptMessageReply* reply, JSCContext* js) {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::shared_ptr<MainQueue> queue_;
};

}  // namespace

PageBridge::PageBridge(WebKitWebView* view, std::shared_ptr<MainQueue> queue, Handler handler)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      queue_(std::move(queue)),
      handler_(std::move(handler)) {
  g_object_ref(manager_);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandlerName,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&PageBridge::on_message), this);
}

PageBridge::~PageBridge() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kHandlerName);
  g_object_unref(manager_);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), self->queue_);
  if (!jsc_value_is_string(value)) {
    pending->answer(fail("a bridge message must be JSON text"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  // Every frame of the view shares one handler and WebKit does not say which frame posted. Only
  // app:// documents can load in any frame (see the navigation policy) and the bridge scripts
  // run in the top frame alone, so the view's address stands for the sender.
  const char* uri = webkit_web_view_get_uri(self->view_);
  PageOrigin origin{uri ? uri : "", true};
  self->handler_(
      origin, text ? std::string(text.get()) : std::string(), [pending](Result<Json> result) {
        if (pending->queue()->on_main_thread()) {
          pending->answer(result);
          return;
        }
        pending->queue()->post([pending, result = std::move(result)] { pending->answer(result); });
      });
  return TRUE;
}

}  // namespace framework::gtk
