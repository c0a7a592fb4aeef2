#pragma once
// Canned answers of the outside services, for the fake accounts server: each adds its routes to
// a server of its own and prints one line per request that a test looks for.

#include <string>

#include "fake_http_server.hpp"

namespace tovalo::fakes {

// Google's consent page (agrees at once), token and revoke endpoints, and Calendar: a primary
// calendar with an all-day event three days ahead and one two hours ahead, a selected calendar
// with one four minutes ahead, and one calendar the user has not selected. Listings come in
// short pages; requests without the access token get Google's 401.
void serve_google(testing::FakeHttpServer& server);

// OpenAI's sign-in host: the authorize page (agrees at once, registering the agent client on a
// first sign-in, whose grant leaves out the plan's usage; later sign-ins grant it), the token
// endpoint with RS256 ID tokens, the discovery document and its key set.
void serve_openai_sign_in(testing::FakeHttpServer& server);

// OpenAI's API host: the model list and streamed answers (server-sent events).
void serve_openai_api(testing::FakeHttpServer& server);

// The value of one form field in a query or form body ("" when absent).
std::string form_value(const std::string& form, const std::string& name);

// Prints one line to standard output at once (the tests read it while the fake runs).
void log_line(const std::string& line);

}  // namespace tovalo::fakes
