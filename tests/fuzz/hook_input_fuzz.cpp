// libFuzzer target: the hook-message reader, then everything built from what it read.
// A body it accepts must be JSON the library accepts too, and must survive the summary, the
// payload and the replies without throwing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "broker/decision.hpp"
#include "broker/hook_input.hpp"
#include "broker/summary.hpp"

using namespace tovalo::broker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto input = parse_hook_input(body);
  if (!input) {
    if (input.error().find(" at line ") == std::string::npos) abort();
    return 0;
  }
  if (!Json::accept(body)) abort();
  auto pending = make_pending_permission("claude-1", std::move(*input));
  (void)to_json(pending).dump();
  for (auto d : {PermissionDecision::allow, PermissionDecision::deny, PermissionDecision::ask,
                 PermissionDecision::always_allow}) {
    auto reply = hook_reply(d, pending);
    if (reply.status != 200) abort();
    if (!reply.body.empty() && !Json::accept(reply.body)) abort();
  }
  return 0;
}
