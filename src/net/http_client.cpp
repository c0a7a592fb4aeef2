/*
 * Runs one blocking HTTP transfer per Client::perform call on a fresh libcurl handle. A Transfer
 * on the stack links the call with three curl callbacks: on_header collects the final head,
 * on_write stores the body or streams it to the request's on_body, and on_progress watches the
 * abort flag and the idle limit while nothing arrives. A callback that ends the transfer first
 * sets a flag, because curl's own code doesn't tell the reason; perform reads these flags
 * afterwards to choose the error.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "base/text.hpp"
#include "context/context.hpp"
#include "net/form.hpp"

namespace tovalo::http {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Line ends are stripped at the back as well, since curl passes header lines with their CR LF.
  // The line "\r\n" becomes empty, which on_header takes as the end of a head.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// What one transfer gathers while curl runs; the callbacks see it through their user pointer.
struct Transfer {
  const Request* request = nullptr;
  const std::atomic<bool>* abort = nullptr;
  size_t max_body = 0;
  Response response;
  Headers pending;         // the header block being read
  bool head_done = false;  // the final (non-1xx) head has arrived
  bool stopped = false;    // ended by on_body or the abort flag, not by a fault
  bool too_large = false;
  bool idle = false;  // ended by the idle limit
  std::chrono::milliseconds idle_timeout{0};
  // Starts with the transfer, so the idle limit also covers the time spent connecting and waiting
  // for the first byte.
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  curl_off_t seen = 0;  // bytes up and down as the progress callback last saw them
  CURL* curl = nullptr;

  bool aborting() const { return abort && abort->load(); }
};

// Returning anything but the number of bytes received makes curl end the transfer, which is how
// the 0 below stops it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_byte = std::chrono::steady_clock::now();
  if (t->aborting()) {
    t->stopped = true;
    return 0;
  }
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->pending.clear();  // a new block: an interim 1xx head came before
    return n;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim 100 or 103 head is skipped here and cleared by the next status line. Once
    // head_done is set, a later blank line can neither replace the headers nor call on_head again.
    if (status >= 200 && !t->head_done) {
      t->head_done = true;
      t->response.status = status;
      t->response.headers = std::move(t->pending);
      t->pending.clear();
      if (t->request->on_head) t->request->on_head(status, t->response.headers);
    }
    return n;
  }
  auto colon = line.find(':');
  // Splits at the first colon, so colons inside the value survive. A line without one is skipped.
  if (colon != std::string_view::npos) {
    t->pending.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->last_byte = std::chrono::steady_clock::now();
  if (t->aborting()) {
    t->stopped = true;
    return 0;
  }
  if (!t->head_done) {
    // A body without a final head (HTTP/0.9 style or a server that skipped it): treat the
    // head as done so the failure, if any, counts as an answer.
    t->head_done = true;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
  }
  // A streamed body isn't stored: response.body stays empty and max_body doesn't apply.
  if (t->request->on_body) {
    if (!t->request->on_body(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
    return n;
  }
  // Tested before appending, so the stored body never exceeds the limit. With a limit of 10 and 8
  // bytes held, 2 more are accepted and 3 end the transfer.
  if (t->response.body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

// Curl calls this regularly even when no data moves, so abort and the idle limit work on a silent
// connection. A non-zero result ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (t->aborting()) {
    t->stopped = true;
    return 1;
  }
  auto now = std::chrono::steady_clock::now();
  // Sent bytes count as activity too, so a slow upload isn't taken for an idle connection.
  if (down + up != t->seen) {
    t->seen = down + up;
    t->last_byte = now;
  } else if (t->idle_timeout.count() > 0 && now - t->last_byte >= t->idle_timeout) {
    t->idle = true;
    return 1;
  }
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Host part of "scheme://host[:port]/…", brackets kept for IPv6.
std::string_view url_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  // Cuts off path, query and fragment first, so an "@" or ":" in them can't be mistaken for part
  // of the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Drops a leading "user:password@", which would otherwise be read as the host.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // An IPv6 host contains colons, so it ends at the bracket: "[::1]:8080" gives "[::1]". An
  // unclosed bracket gives an empty host.
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    return close == std::string_view::npos ? std::string_view{} : rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find(':'));
}

// An exact comparison: other addresses or names that lead to this machine don't count, and neither
// does the empty host of an unreadable URL.
bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" ||
         base::equal_ignoring_ascii_case(host, "localhost");
}

}  // namespace

Request form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  r.body = form_encode(pairs);
  return r;
}

std::string default_user_agent() { return std::string(kProductName) + "/" + kVersion; }

void global_init() {
  static std::once_flag once;
  // Clients may be created on several threads, and the first one sets up libcurl for the process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_http(std::string_view url) {
  if (url.rfind("http://", 0) != 0) return false;
  return loopback_host(url_host(url));
}

Client::Client(asio::thread_pool& pool, Settings settings)
    : pool_(pool), settings_(std::move(settings)) {
  // Filled in once here, so perform can read the settings without changing them.
  if (settings_.user_agent.empty()) settings_.user_agent = default_user_agent();
  global_init();
}

// Any HTTP status counts as success, 404 and 500 included; an error means the transfer itself
// failed or was stopped. `request` and the abort flag must outlive the call, since curl and the
// callbacks use them by pointer.
Outcome Client::perform(const Request& request, const std::atomic<bool>* abort) const {
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return tl::unexpected(Error{Error::Stage::no_answer, "out of memory"});
  CURL* c = curl.get();

  Transfer t;
  t.request = &request;
  t.abort = abort;
  t.max_body = settings_.max_body;
  t.idle_timeout = settings_.idle_timeout;
  t.curl = c;
  char error_text[CURL_ERROR_SIZE] = {0};

  curl_slist* raw = nullptr;
  auto add = [&raw](const std::string& line) {
    // curl_slist_append returns null on failure and leaves the old list intact, so `raw` changes
    // only on success and the list can still be freed.
    if (auto* next = curl_slist_append(raw, line.c_str())) raw = next;
  };
  for (const auto& h : request.headers) add(h.name + ": " + h.value);
  // POST and PUT count as having a body even when it is empty.
  bool has_body = !request.body.empty() || request.method == "POST" || request.method == "PUT";
  // Without this curl waits for "100 Continue" on large bodies, about a second for nothing.
  if (has_body) add("Expect:");
  std::unique_ptr<curl_slist, ListDeleter> list(raw);

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  // 0 is libcurl's "none" too.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
  // A total limit already includes connecting; the separate connect limit is needed only without
  // one.
  if (settings_.total_timeout.count() == 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
  if (settings_.low_speed_limit > 0 && settings_.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(settings_.low_speed_time.count()));
  }
  // A redirect is returned as an ordinary answer with its 3xx status and Location header, and the
  // caller decides what to do.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file.c_str());
  // A proxy from the environment must never see loopback traffic (sign-in callbacks, fakes).
  if (loopback_host(url_host(request.url))) curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // The progress callback is off by default; without this line the idle limit would never be
  // checked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // A GET with a body takes the last branch instead, where the body is attached and the method
  // name is set back to GET.
  if (request.method == "GET" && !has_body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // The explicit size lets the body contain zero bytes, as curl would otherwise measure it with
    // strlen. The data isn't copied, so request.body has to stay in place until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST")
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    if (!t.head_done) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    return std::move(t.response);
  }
  Error error;
  error.status = t.response.status;
  // Tested first, because curl reports a deliberate stop as a failure like any other.
  if (t.stopped) {
    error.stage = Error::Stage::aborted;
    error.text = "the transfer was stopped";
  } else {
    // A refused connection is no_answer with status 0; a connection lost after a 200 head is a
    // body error with status 200.
    error.stage = t.head_done ? Error::Stage::body : Error::Stage::no_answer;
    if (t.too_large) {
      error.text = "the answer is larger than " + std::to_string(t.max_body) + " bytes";
    } else if (t.idle) {
      // Rounded up, so a limit of 300 ms reads "1 s" and not "0 s".
      error.text = "nothing came for " +
                   std::to_string(std::chrono::ceil<std::chrono::seconds>(t.idle_timeout).count()) +
                   " s";
    } else {
      // The buffer holds the more specific message, but curl may leave it empty; the general text
      // for the code then stands in.
      error.text = error_text[0] ? std::string(trim(error_text)) : curl_easy_strerror(code);
    }
  }
  return tl::unexpected(std::move(error));
}

}  // namespace tovalo::http
