/*
 * Gives cover art a thumbnail object chosen by the prefix of its URL. Creating one only stores the
 * text; the file access, decoding or download happens in open_read, on the calling thread and
 * again for each call. All three kinds finish in the shared image functions, so the type comes
 * from the bytes and not from what the URL or server declares.
 */
#include "gio_mpris_artwork.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <cerrno>
#include <mutex>

#include "desktop_entries_image_file.hpp"
#include "gio_mpris_bus.hpp"

namespace tovalo::platform {

namespace {

// Nothing larger is ever shown; a cover that claims more is refused while it downloads.
constexpr size_t kMaxDownload = 4 * 1024 * 1024;

bool has_prefix(const std::string& text, const char* prefix) {
  return g_str_has_prefix(text.c_str(), prefix);
}

class FileThumbnail final : public MediaThumbnail {
 public:
  explicit FileThumbnail(std::string uri) : uri_(std::move(uri)) {}
  tl::expected<std::unique_ptr<ImageStream>, OsError> open_read() override {
    GError* error = nullptr;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri_.c_str(), &host, &error);
    if (!path) return tl::unexpected(os_error(error));
    std::string file = path;
    // A URI with another host name means a file on that machine, not the same path here.
    bool local = !host || g_strcmp0(host, "localhost") == 0;
    g_free(path);
    g_free(host);
    if (!local) return tl::unexpected(OsError{"not a local file", EINVAL});
    return open_image_file(file);
  }

 private:
  std::string uri_;
};

class DataThumbnail final : public MediaThumbnail {
 public:
  explicit DataThumbnail(std::string uri) : uri_(std::move(uri)) {}
  tl::expected<std::unique_ptr<ImageStream>, OsError> open_read() override {
    size_t comma = uri_.find(',');
    if (comma == std::string::npos) return tl::unexpected(OsError{"malformed data URI", EINVAL});
    // 5 is the length of "data:", which has no comma, so the subtraction can't underflow. For
    // "data:image/png;base64,AAAA" the comma is at 21 and the head is "image/png;base64", whose
    // last 7 characters are then compared.
    std::string head = uri_.substr(5, comma - 5);
    if (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0)
      return tl::unexpected(OsError{"not base64 data", EINVAL});
    // Decoding is refused before it starts for anything bigger than an image may be.
    size_t encoded = uri_.size() - comma - 1;
    // Four characters encode three bytes, so the limit is (1398101 + 1) * 4 = 5592408 characters.
    if (encoded > (kMaxDownload / 3 + 1) * 4)
      return tl::unexpected(OsError{"image too large", EFBIG});
    gsize length = 0;
    guchar* bytes = g_base64_decode(uri_.c_str() + comma + 1, &length);
    std::vector<uint8_t> out(bytes, bytes + length);
    g_free(bytes);
    return image_from_bytes(std::move(out));
  }

 private:
  std::string uri_;
};

// Filled by on_body during the transfer; the flag tells our own refusal from a network failure.
struct Download {
  std::vector<uint8_t> bytes;
  bool too_large = false;
};

// libcurl calls this for each piece of the body. Returning less than it was given makes the
// transfer fail, so a piece that would pass the limit is refused whole, before it is stored.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  size_t n = size * count;
  if (download->bytes.size() + n > kMaxDownload) {
    download->too_large = true;
    return 0;  // ends the transfer
  }
  download->bytes.insert(download->bytes.end(), data, data + n);
  return n;
}

class RemoteThumbnail final : public MediaThumbnail {
 public:
  RemoteThumbnail(std::string url, std::chrono::milliseconds timeout)
      : url_(std::move(url)), timeout_(timeout) {}
  tl::expected<std::unique_ptr<ImageStream>, OsError> open_read() override {
    static std::once_flag init;
    // libcurl's global setup should run once, before the first handle; call_once covers covers
    // opened from several threads at the same time.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return tl::unexpected(OsError{"can't start a download", ENOMEM});
    Download download;
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Turns an HTTP status of 400 or above into an error instead of delivering the error page as
    // the body.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Covers the whole transfer, redirects included; libcurl takes 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    // Works from the size the server announces; on_body enforces the limit when none is given.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownload));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // Comes before the general check, because a refusal in on_body also shows up as a failed
    // transfer and would be reported as a write error.
    if (download.too_large) return tl::unexpected(OsError{"image too large", EFBIG});
    if (result != CURLE_OK)
      return tl::unexpected(OsError{curl_easy_strerror(result), static_cast<uint32_t>(result)});
    return image_from_bytes(std::move(download.bytes));
  }

 private:
  std::string url_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

// The prefixes are case-sensitive. Anything else, an empty URL included, gives null, so callers
// must check the result.
std::shared_ptr<MediaThumbnail> mpris_thumbnail(const std::string& art_url,
                                                std::chrono::milliseconds remote_timeout) {
  if (has_prefix(art_url, "file://")) return std::make_shared<FileThumbnail>(art_url);
  if (has_prefix(art_url, "data:")) return std::make_shared<DataThumbnail>(art_url);
  if (has_prefix(art_url, "https://") || has_prefix(art_url, "http://"))
    return std::make_shared<RemoteThumbnail>(art_url, remote_timeout);
  return nullptr;
}

}  // namespace tovalo::platform
