/*
 * Answers WebKit's requests for the app scheme from an AssetSource. register_app_scheme gives
 * WebKit on_request together with the source's pointer; on_request asks the source for the path,
 * and finish builds the response from what it returns. Both outcomes, the asset and the 404, must
 * end in finish, because a request that is never finished leaves the page waiting.
 */
#include "app_scheme.hpp"

#include <string>

#include "gobject_ptr.hpp"

namespace framework::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, std::string body, const std::string& mime_type,
            const std::optional<std::string>& policy, unsigned status, const char* reason) {
  // The body moves to the heap because WebKit may read the stream after this function has
  // returned. The free function deletes the string once the last reference to the bytes is gone.
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  // Drops only this function's reference; the stream holds its own. The size has to be read before
  // this.
  g_bytes_unref(bytes);

  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type.c_str());
  // Once headers are set the content type above is forgotten, so it goes into them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime_type.c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* source = static_cast<AssetSource*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  // Only the one host: app://elsewhere/ would be a second origin with the same files.
  if (uri && path && is_app_uri(uri)) asset = (*source)(path);
  if (!asset) {
    // A foreign host and an unknown path get the same answer, so a page can't tell them apart by
    // status.
    finish(request, "Not Found", "text/plain", std::nullopt, 404, "Not Found");
    return;
  }
  finish(request, std::move(asset->body), asset->mime_type, asset->content_security_policy, 200,
         "OK");
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "app://localhost/";
  return uri.substr(0, kPrefix.size()) == kPrefix;
}

void register_app_scheme(WebKitWebContext* context, AssetSource* source) {
  const std::string scheme(kAppScheme);
  // The last argument would be a function to free the source; with null, the source stays the
  // caller's to free.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, source, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace framework::gtk
