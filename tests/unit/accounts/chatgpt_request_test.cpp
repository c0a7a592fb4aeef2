/*
 * Checks the steps around a ChatGPT request that need no network: reading saved conversation turns
 * and building the request body, picking models out of a server's list, and putting together the
 * sign-in parameters and the code exchange form. Turns pass through read_turns and then
 * request_body, which asks a callback for each image it needs. Model lists pass through
 * model_entries, and choose_model takes its answer from a fetch callback when no choice is saved.
 * Results are compared as whole values, so the order of members and pairs is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include "accounts/chatgpt/answer_error.hpp"
#include "accounts/chatgpt/models.hpp"
#include "accounts/chatgpt/question.hpp"
#include "accounts/chatgpt/sign_in_request.hpp"

namespace tovalo::accounts::chatgpt {
namespace {

using base::Json;

TEST(ChatgptRequestBody, TurnsBecomeInputMessages) {
  // Unknown members such as extra are ignored. Only the exact role "assistant" counts as the
  // assistant, so "Assistant" goes out as user. The turn holding just a space, an ideographic
  // space and a newline is dropped, while the outer spaces of "  look at this " are kept.
  auto turns = read_turns(Json::parse(R"([
    {"role":"user","text":"  look at this ","screen":"screen-2","extra":1},
    {"role":"assistant","text":"an answer","screen":"screen-2"},
    {"role":"Assistant","text":"other case"},
    {"role":"user","text":" \u3000\n","screen":"screen-2"},
    {"role":"user","text":"gone","screen":"screen-1"},
    {"role":"user","text":"plain","screen":null}
  ])"));
  ASSERT_TRUE(turns) << turns.error();
  std::vector<std::string> looked_up;
  // Has an image for screen-2 alone, so the turn naming screen-1 shows the fallback: its text is
  // sent as a plain string, without an image part.
  auto body = request_body("gpt-x", *turns, [&](std::string_view id) -> std::optional<std::string> {
    looked_up.emplace_back(id);
    if (id == "screen-2") return "data:image/jpeg;base64,AAAA";
    return std::nullopt;
  });
  // Two lookups for four turns that name a screen: the assistant's turn and the blank one must not
  // ask for an image.
  EXPECT_EQ(looked_up, (std::vector<std::string>{"screen-2", "screen-1"}));
  auto want = Json::parse(R"([
    {"role":"user","content":[{"type":"input_text","text":"  look at this "},
                              {"type":"input_image","image_url":"data:image/jpeg;base64,AAAA"}]},
    {"role":"assistant","content":"an answer"},
    {"role":"user","content":"other case"},
    {"role":"user","content":"gone"},
    {"role":"user","content":"plain"}
  ])");
  EXPECT_EQ(body["input"], want);
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so it holds only while Json keeps members in the order
  // they were added.
  for (auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "instructions", "input", "store", "stream"}));
  EXPECT_EQ(body["model"], "gpt-x");
  EXPECT_EQ(body["store"], false);
  EXPECT_EQ(body["stream"], true);
  auto prompt = body["instructions"].get<std::string>();
  EXPECT_EQ(prompt.find('\n'), std::string::npos);
  EXPECT_GT(prompt.size(), 700u);
  EXPECT_LT(prompt.size(), 1400u);

  // The blank turn names no screen, so the null callback is not called. With no turns left, input
  // must still be an empty array and not null.
  auto blank = request_body("m", {{"user", " ", {}}}, nullptr);
  EXPECT_EQ(blank["input"], Json::array());
}

// In order: not an array, an element that is no object, a missing role, a missing text, a text of
// the wrong type and a screen of the wrong type. A screen that is absent or null is fine, as the
// test above shows.
TEST(ChatgptRequestBody, UnreadableTurnsAreRefused) {
  for (const char* bad :
       {R"({})", R"([1])", R"([{"text":"a"}])", R"([{"role":"user"}])",
        R"([{"role":"user","text":2}])", R"([{"role":"user","text":"a","screen":4}])"})
    EXPECT_FALSE(read_turns(Json::parse(bad))) << bad;
  EXPECT_EQ(read_turns(Json::parse("[]"))->size(), 0u);
}

TEST(ChatgptModels, EntriesFromTheList) {
  // The id comes from slug before id, and the label from display_name or title, falling back to
  // the id when there is no usable string: title 7 gives an empty label for the empty slug. Only
  // the visibility "hide" removes an entry; the number 5 does not. Entries without an id or that
  // are no objects are skipped, repeated ids stay, and models is not read while data is a list.
  auto body = Json::parse(R"({"data":[
      {"slug":"a","id":"ignored","display_name":"Model A"},
      {"id":"b","title":"B title","visibility":"list"},
      {"id":"c","visibility":"hide"},
      {"id":"d","visibility":5},
      {"slug":"","title":7},
      {"name":"no id"},
      "text",
      {"slug":"a"}
    ],"models":[{"id":"z"}]})");
  EXPECT_EQ(model_entries(body),
            (std::vector<ModelEntry>{
                {"a", "Model A"}, {"b", "B title"}, {"d", "d"}, {"", ""}, {"a", "a"}}));
  // Here data is an object and not a list, so models is used in its place.
  EXPECT_EQ(model_entries(Json::parse(R"({"data":{},"models":[{"id":"z"}]})")),
            (std::vector<ModelEntry>{{"z", "z"}}));
  EXPECT_TRUE(model_entries(Json::parse(R"({"error":{"message":"no"}})")).empty());
  EXPECT_TRUE(model_entries(Json::parse(R"([{"id":"z"}])")).empty());
  EXPECT_EQ(models_json({{"a", "A"}}).dump(), R"([{"id":"a","label":"A"}])");
}

TEST(ChatgptModels, ThePublicListOffersOnlyModelsThatAnswer) {
  // /v1/models as OpenAI documents it: every kind of model, in no useful order.
  auto body = Json::parse(R"({"object":"list","data":[
      {"id":"text-embedding-3-large","object":"model","owned_by":"system"},
      {"id":"whisper-1","object":"model"},
      {"id":"tts-1-hd","object":"model"},
      {"id":"dall-e-3","object":"model"},
      {"id":"gpt-image-1","object":"model"},
      {"id":"omni-moderation-latest","object":"model"},
      {"id":"gpt-4o-realtime-preview","object":"model"},
      {"id":"gpt-4o-audio-preview","object":"model"},
      {"id":"gpt-4o-mini-transcribe","object":"model"},
      {"id":"babbage-002","object":"model"},
      {"id":"gpt-3.5-turbo-instruct","object":"model"},
      {"id":"gpt-4o","object":"model"},
      {"id":"o3-mini","object":"model"},
      {"id":"chatgpt-4o-latest","object":"model"}
    ]})");
  // Order is kept and the label falls back to the id. A gpt- prefix alone doesn't qualify:
  // gpt-image-1 goes while gpt-4o stays.
  EXPECT_EQ(model_entries(body),
            (std::vector<ModelEntry>{{"gpt-4o", "gpt-4o"},
                                     {"o3-mini", "o3-mini"},
                                     {"chatgpt-4o-latest", "chatgpt-4o-latest"}}));
  // With no saved choice the first entry wins, so without the filter this would pick
  // text-embedding-3-large.
  auto first = choose_model(
      std::nullopt,
      [&]() -> tl::expected<std::vector<ModelEntry>, std::string> { return model_entries(body); });
  EXPECT_EQ(first.value(), "gpt-4o");
}

TEST(ChatgptModels, ChoiceOfModel) {
  int fetches = 0;
  auto offered = [&](std::vector<ModelEntry> list) {
    // The list is captured by copy because the parameter is gone once offered returns; the counter
    // is shared by reference.
    return [&fetches, list]() -> tl::expected<std::vector<ModelEntry>, std::string> {
      ++fetches;
      return list;
    };
  };
  // A saved choice is returned as it is, without a fetch and even though the list doesn't hold it.
  EXPECT_EQ(choose_model("retired-model", offered({{"a", "A"}})).value(), "retired-model");
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(choose_model(std::nullopt, offered({{"a", "A"}, {"b", "B"}})).value(), "a");
  EXPECT_EQ(choose_model(std::nullopt, offered({})).error(), kNoModels);
  auto failing = []() -> tl::expected<std::vector<ModelEntry>, std::string> {
    return tl::unexpected(std::string("couldn't reach OpenAI: down"));
  };
  // The fetch's own error text passes through unchanged, distinct from kNoModels for a list that
  // arrived empty.
  EXPECT_EQ(choose_model(std::nullopt, failing).error(), "couldn't reach OpenAI: down");
}

TEST(ChatgptSignIn, AuthorizeParametersInOrder) {
  OpenaiEndpoints ep{"http://127.0.0.1:9", "http://127.0.0.1:8"};
  Saved first;
  first.host_id = "host-1";
  auto names = [](const http::FormPairs& pairs) {
    std::string out;
    for (auto& [n, v] : pairs) out += n + ",";
    return out;
  };
  AuthorizeInputs in{first, "http://127.0.0.1:1455/auth/callback", "st", "no", "ch", false};
  auto pairs = authorize_params(ep, in);
  EXPECT_EQ(names(pairs),
            "client_id,response_type,redirect_uri,scope,resource,state,nonce,"
            "code_challenge_method,code_challenge,ext_agent_host_id,agent_name_hint,");
  EXPECT_EQ(pairs[0].second, "dynamic_agent_client");
  EXPECT_EQ(pairs[3].second,
            "openid profile email offline_access resource.invoke chatgpt.tokens.use.direct");
  EXPECT_EQ(pairs[4].second, "http://127.0.0.1:8/v1");
  EXPECT_EQ(pairs[9].second, "host-1");
  EXPECT_EQ(pairs[10].second, "Tovalo");

  // A returning account: the saved client id takes the place of dynamic_agent_client, and the name
  // hint is no longer sent. An e-mail that is present but empty still adds login_hint, and the
  // final true adds prompt=consent.
  Saved known = first;
  known.client_id = "app_123";
  known.email = "";
  AuthorizeInputs again{known, "r", "st", "no", "ch", true};
  pairs = authorize_params(ep, again);
  EXPECT_EQ(names(pairs),
            "client_id,response_type,redirect_uri,scope,resource,state,nonce,"
            "code_challenge_method,code_challenge,ext_agent_host_id,login_hint,prompt,");
  EXPECT_EQ(pairs[0].second, "app_123");
  EXPECT_EQ(pairs[10].second, "");
  EXPECT_EQ(pairs[11].second, "consent");
  // Values are form-encoded, so the space becomes a plus sign.
  EXPECT_EQ(http::authorize_url(ep.authorize_url(), {{"a", "b c"}}),
            "http://127.0.0.1:9/api/accounts/authorize?a=b+c");

  // OAuth requires redirect_uri to repeat the one sent to the authorize address; resource is again
  // the second endpoint with /v1.
  auto form = code_exchange_form(ep, "app_1", "c0de", "ver", "r");
  EXPECT_EQ(form, (http::FormPairs{{"grant_type", "authorization_code"},
                                   {"client_id", "app_1"},
                                   {"code", "c0de"},
                                   {"code_verifier", "ver"},
                                   {"redirect_uri", "r"},
                                   {"resource", "http://127.0.0.1:8/v1"}}));
}

}  // namespace
}  // namespace tovalo::accounts::chatgpt
