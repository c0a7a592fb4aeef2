/*
 * Turns the live state of the two accounts into plain values, and those into the JSON the pages
 * get. Each account is copied under its own lock, released before the other's is taken, and the
 * JSON is built from the copies alone. An announcement collects a fresh status, emits it and then
 * runs the context's hook.
 */
#include "accounts/status.hpp"

#include <algorithm>

#include "accounts/context.hpp"
#include "accounts/opening.hpp"
#include "accounts/vault.hpp"

namespace tovalo::accounts {

namespace {

Json status_json(const AccountStatus& s) {
  Json j = Json::object();
  j["connected"] = s.connected;
  j["email"] = s.email ? Json(*s.email) : Json(nullptr);
  j["busy"] = s.busy;
  j["error"] = s.error ? Json(*s.error) : Json(nullptr);
  j["planUsage"] = s.plan_usage;
  // The browser error travels only inside signIn: with no address set, it is dropped even when it
  // holds a value.
  if (s.sign_in_url)
    j["signIn"] = {{"url", *s.sign_in_url},
                   {"browserError", s.browser_error ? Json(*s.browser_error) : Json(nullptr)}};
  return j;
}

}  // namespace

// Leaves plan_usage at its default, so Google's planUsage is written as false.
AccountStatus google_status(Google& google) {
  std::lock_guard lock(google.mutex);
  AccountStatus s;
  s.connected = google.creds.has_value();
  if (google.creds) s.email = google.creds->email;
  s.busy = google.busy;
  s.error = google.error;
  s.sign_in_url = google.sign_in.url;
  s.browser_error = google.sign_in.browser_error;
  return s;
}

AccountStatus chatgpt_status(ChatGpt& chatgpt) {
  std::lock_guard lock(chatgpt.mutex);
  const Saved& saved = chatgpt.saved;
  AccountStatus s;
  // Either token is enough: a record holding only an access token still reads as connected.
  s.connected = saved.refresh_token.has_value() || saved.access_token.has_value();
  s.email = saved.email;
  s.busy = chatgpt.busy;
  s.error = chatgpt.error;
  s.sign_in_url = chatgpt.sign_in.url;
  s.browser_error = chatgpt.sign_in.browser_error;
  s.plan_usage =
      std::find(saved.scopes.begin(), saved.scopes.end(), kPlanUsageScope) != saved.scopes.end();
  return s;
}

AccountsStatus collect_accounts_status(const framework::App& app) {
  AccountsStatus status;
  if (auto* google = app.try_state<Google>()) status.google = google_status(*google);
  if (auto* chatgpt = app.try_state<ChatGpt>()) status.chatgpt = chatgpt_status(*chatgpt);
  status.loading = !accounts_opened(app);
  // Whether they will be kept is known once they are in.
  if (auto* vault = app.try_state<Vault>(); vault && !status.loading) status.kept = vault->saving();
  return status;
}

Json accounts_status_json(const AccountsStatus& status) {
  Json j = Json::object();
  j["google"] = status_json(status.google);
  j["chatgpt"] = status_json(status.chatgpt);
  if (!status.kept) j["kept"] = false;
  if (status.loading) j["loading"] = true;
  return j;
}

void emit_accounts_changed(const framework::App& app) {
  // A page that can't take the event now reads the status again when it asks.
  (void)app.emit("accounts:changed", accounts_status_json(collect_accounts_status(app)));
  // Runs after the event has gone out. The handle may not be registered, its context may be null
  // and the hook may be unset; each is checked in that order before the call.
  if (auto* handle = app.try_state<AccountsHandle>();
      handle && handle->context && handle->context->after_accounts_changed)
    handle->context->after_accounts_changed(app);
}

}  // namespace tovalo::accounts
