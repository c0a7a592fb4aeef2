#pragma once
// The per-user key as a secret item of the Secret Service (org.freedesktop.secrets), read and
// made without prompting: a locked item or collection, a refusal or an asked-for prompt is taken
// as "not here now", never waited on.

#include <string>
#include <vector>

#include "platform/linux/user_data_protection.hpp"
#include "sealed_blob.hpp"

namespace tovalo::platform {

struct SecretServiceKeys {
  bool reachable = false;  // a Secret Service runs and answered the search
  std::vector<Key> keys;   // the keys of our unlocked items, usually one
  bool locked = false;     // items of ours exist that are locked or couldn't be read
};

// With `create`, a new key item goes into the default collection when we have none there and
// that collection is unlocked.
SecretServiceKeys find_secret_service_keys(const std::string& identifier,
                                           const SecretServiceOptions& options, bool create);

}  // namespace tovalo::platform
