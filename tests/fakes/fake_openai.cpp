#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fake_answers.hpp"
#include "framework/result.hpp"
#include "jwt_issuer.hpp"
#include "net/form.hpp"

namespace tovalo::fakes {

using testing::Chunk;
using testing::RecordedRequest;
using testing::Reply;
using Json = framework::Json;

namespace {

constexpr char kFirstClient[] = "dynamic_agent_client";
constexpr char kRegisteredClient[] = "fake-agent-client";
constexpr char kAccess[] = "fake-openai-access";
constexpr char kRefresh[] = "fake-openai-refresh";
constexpr char kScope[] =
    "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct";
// What the user grants when leaving the plan's usage unticked.
constexpr char kScopeWithoutPlan[] = "openid profile email offline_access resource.invoke";

Reply oauth_error(const std::string& error, const std::string& description) {
  return Reply::json(400, Json{{"error", error}, {"error_description", description}}.dump());
}

// What an authorize request handed out, until its code is exchanged.
struct Grant {
  std::string client_id;
  std::string nonce;
  std::string scope;
};

struct SignIn {
  std::mutex mutex;
  std::map<std::string, Grant> codes;
  int issued = 0;
  std::string scope = kScope;  // of the latest exchanged code, which a refresh keeps
  testing::JwtIssuer issuer;   // an RSA key made at start
};

bool authorised(const RecordedRequest& r) {
  return r.header("Authorization").value_or("") == std::string("Bearer ") + kAccess;
}

Reply unauthorised() {
  return Reply::json(401, R"({"error":{"code":"invalid_token","message":"Fake: bad token"}})");
}

// "jpeg WIDTHxHEIGHT" for a data URL of a baseline JPEG, else what it is not.
std::string describe_image(const std::string& url) {
  constexpr std::string_view prefix = "data:image/jpeg;base64,";
  if (!url.starts_with(prefix)) return "not-a-jpeg-data-url";
  std::string_view encoded = std::string_view(url).substr(prefix.size());
  std::string bytes(encoded.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0 || encoded.size() % 4 != 0) return "bad-base64";
  bytes.resize(static_cast<size_t>(n));
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return "not-a-jpeg";
  // Segments up to the baseline frame header, which holds the size.
  for (size_t i = 2; i + 9 < bytes.size();) {
    if (byte(i) != 0xFF) return "bad-jpeg";
    unsigned marker = byte(i + 1);
    size_t length = byte(i + 2) << 8 | byte(i + 3);
    if (marker == 0xC0)
      return "jpeg " + std::to_string(byte(i + 7) << 8 | byte(i + 8)) + "x" +
             std::to_string(byte(i + 5) << 8 | byte(i + 6));
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return "not-a-baseline-jpeg";
}

// The last user turn's text, and the images the question carries, described.
void read_question(const Json& body, std::string& text, std::vector<std::string>& images) {
  if (!body.is_object() || !body.contains("input") || !body["input"].is_array()) return;
  for (const auto& message : body["input"]) {
    if (!message.is_object() || message.value("role", "") != "user") continue;
    const Json& content = message.contains("content") ? message["content"] : Json();
    if (content.is_string()) {
      text = content.get<std::string>();
    } else if (content.is_array()) {
      for (const auto& part : content) {
        if (!part.is_object()) continue;
        if (part.value("type", "") == "input_text") text = part.value("text", "");
        if (part.value("type", "") == "input_image")
          images.push_back(describe_image(part.value("image_url", "")));
      }
    }
  }
}

std::string sse(const Json& event) {
  return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

}  // namespace

void serve_openai_sign_in(testing::FakeHttpServer& server) {
  auto state = std::make_shared<SignIn>();
  std::string issuer = server.origin();

  // Agrees at once. A first sign-in (the agent client) is registered, and the callback names the
  // registered client; its user leaves the plan's usage unticked, which every later sign-in
  // grants.
  server.route("GET", "/api/accounts/authorize", [state](const RecordedRequest& r) {
    std::string query = r.query();
    std::string client = form_value(query, "client_id");
    log_line("openai authorize client_id=" + client + " prompt=" + form_value(query, "prompt"));
    bool first = client == kFirstClient;
    std::string code;
    {
      std::lock_guard lock(state->mutex);
      code = "fake-openai-code-" + std::to_string(++state->issued);
      state->codes[code] = {first ? kRegisteredClient : client, form_value(query, "nonce"),
                            first ? kScopeWithoutPlan : kScope};
    }
    http::FormPairs back = {{"code", code}, {"state", form_value(query, "state")}};
    if (first) back.emplace_back("client_id", kRegisteredClient);
    Reply reply = Reply::text(302, "");
    reply.headers.emplace_back("Location",
                               form_value(query, "redirect_uri") + "?" + http::form_encode(back));
    return reply;
  });

  server.route("POST", "/api/accounts/oauth/token", [state, issuer](const RecordedRequest& r) {
    std::string grant = form_value(r.body, "grant_type");
    log_line("openai token " + grant);
    Json answer = {{"access_token", kAccess}, {"expires_in", 3600}};
    if (grant == "refresh_token") {
      if (form_value(r.body, "refresh_token") != kRefresh)
        return oauth_error("refresh_token_reused", "Fake: unknown refresh token");
      std::lock_guard lock(state->mutex);
      answer["scope"] = state->scope;
      return Reply::json(200, answer.dump());
    }
    if (grant != "authorization_code") return oauth_error("unsupported_grant_type", grant);
    Grant granted;
    {
      std::lock_guard lock(state->mutex);
      auto it = state->codes.find(form_value(r.body, "code"));
      if (it == state->codes.end()) return oauth_error("invalid_grant", "Fake: unknown code");
      granted = it->second;
      state->codes.erase(it);
    }
    if (form_value(r.body, "client_id") != granted.client_id)
      return oauth_error("invalid_client", "Fake: the code is another client's");
    {
      std::lock_guard lock(state->mutex);
      state->scope = granted.scope;
    }
    auto now = static_cast<int64_t>(std::time(nullptr));
    Json claims = {{"iss", issuer},
                   {"aud", granted.client_id},
                   {"sub", "fake-user"},
                   {"email", "you@example.com"},
                   {"iat", now},
                   {"exp", now + 600},
                   {"nonce", granted.nonce}};
    answer["scope"] = granted.scope;
    answer["refresh_token"] = kRefresh;
    answer["id_token"] =
        state->issuer.mint({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "fake-key"}}, claims);
    return Reply::json(200, answer.dump());
  });

  server.route("GET", "/.well-known/openid-configuration", [issuer](const RecordedRequest&) {
    return Reply::json(200, Json{{"issuer", issuer},
                                 {"authorization_endpoint", issuer + "/api/accounts/authorize"},
                                 {"token_endpoint", issuer + "/api/accounts/oauth/token"},
                                 {"jwks_uri", issuer + "/.well-known/jwks.json"}}
                                .dump());
  });
  server.route("GET", "/.well-known/jwks.json", [state](const RecordedRequest&) {
    return Reply::json(200, Json{{"keys", Json::array({state->issuer.jwk("fake-key")})}}.dump());
  });
}

void serve_openai_api(testing::FakeHttpServer& server) {
  server.route("GET", "/v1/models", [](const RecordedRequest& r) {
    log_line("openai models");
    if (!authorised(r)) return unauthorised();
    // As the public list comes: every kind of model, the ones that can't answer first.
    return Reply::json(
        200,
        R"({"object":"list","data":[)"
        R"({"id":"text-embedding-3-large","object":"model","created":1705953180,"owned_by":"system"},)"
        R"({"id":"whisper-1","object":"model","created":1677532384,"owned_by":"openai-internal"},)"
        R"({"id":"dall-e-3","object":"model","created":1698785189,"owned_by":"system"},)"
        R"({"id":"gpt-fake","object":"model","created":1715367049,"owned_by":"system"},)"
        R"({"id":"omni-moderation-latest","object":"model","created":1731689265,"owned_by":"system"},)"
        R"({"id":"gpt-fake-mini","object":"model","created":1721172741,"owned_by":"system"}]})");
  });

  // The answer repeats the question, a piece at a time. Some questions script other answers:
  // "slowly …" repeats it word by word, a piece every 300 ms; "long N" takes N seconds, a dot
  // every 5 s; "hang" sends one piece and then
  // holds the stream (for Stop), and "status N" answers with that HTTP status and an error
  // object.
  server.route("POST", "/v1/responses", [](const RecordedRequest& r) {
    if (!authorised(r)) return unauthorised();
    Json body = Json::parse(r.body, nullptr, false);
    std::string text;
    std::vector<std::string> images;
    read_question(body, text, images);
    std::string model = body.is_object() ? body.value("model", "") : "";
    std::string described;
    for (const auto& image : images) described += " image=" + image;
    log_line("openai question model=" + model + " images=" + std::to_string(images.size()) +
             described + " text=" + text);
    if (text.starts_with("status ")) {
      int status = std::atoi(text.c_str() + 7);
      return Reply::json(status > 0 ? status : 500,
                         Json{{"error", {{"message", "Fake error " + text.substr(7)}}}}.dump());
    }
    Reply reply = Reply::text(200, "", "text/event-stream");
    auto piece = [](const std::string& delta) {
      return Json{{"type", "response.output_text.delta"}, {"delta", delta}};
    };
    using std::chrono::milliseconds;
    reply.chunks.push_back({sse({{"type", "response.created"}}), milliseconds(0)});
    reply.chunks.push_back({": keep-alive\n\n" + sse(piece("You asked: ")), milliseconds(100)});
    if (text == "hang") {
      reply.ending = Reply::Ending::hang;
      return reply;
    }
    if (text.starts_with("long ")) {
      // An answer that takes its time, as long ones do: a dot every 5 s for N seconds.
      int seconds = std::atoi(text.c_str() + 5);
      reply.chunks.push_back({sse(piece(text)), milliseconds(150)});
      for (int at = 5; at <= seconds; at += 5)
        reply.chunks.push_back({sse(piece(".")), milliseconds(5000)});
    } else if (text.starts_with("slowly ")) {
      for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end + 1;
        // A second a word: a test that samples the answer on a busy machine sees it grow.
        reply.chunks.push_back({sse(piece(text.substr(start, end - start))), milliseconds(1000)});
        start = end;
      }
    } else {
      reply.chunks.push_back({sse(piece(text)), milliseconds(150)});
    }
    reply.chunks.push_back({sse(piece(". This answer comes from the fake.")), milliseconds(150)});
    reply.chunks.push_back(
        {sse({{"type", "response.completed"}, {"response", {{"status", "completed"}}}}) +
             "data: [DONE]\n\n",
         milliseconds(100)});
    return reply;
  });
}

}  // namespace tovalo::fakes
