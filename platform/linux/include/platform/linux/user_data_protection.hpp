#pragma once
// The Linux stand-in for the user's data protection: the per-user key kept by the Secret Service
// when one answers without prompting, else in the key file.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/data_protection.hpp"

namespace tovalo::platform {

struct SecretServiceOptions {
  std::string bus_address;  // empty: the session bus
  std::chrono::milliseconds call_timeout{5000};
  // All the calls of one look-up together: a service answering each just inside the call
  // time-out is then given up as one that doesn't answer.
  std::chrono::milliseconds look_up_timeout{15000};
};

// New blobs go under the Secret Service's key (a secret item labelled for the application,
// with the attributes "application" = `identifier` and "xdg:schema" = `identifier` +
// ".AccountKey", made when missing) while one runs and its default collection is unlocked;
// else under the key file (see make_key_file_protection). A blob opens only under the source it
// names, so a key-file blob keeps opening after a Secret Service appears and the next save moves
// it; one made under the Secret Service reports `key_unavailable` while that is locked or gone.
// The key travels in the service's encrypted session (plain only where that isn't offered).
// Nothing ever prompts or starts a service; each D-Bus call waits at most the call time-out,
// each look-up at most the look-up time-out, and the Secret Service is asked at most twice a
// run (to read, then to make the key). Calls may block that long: make them off the main thread.
std::unique_ptr<DataProtection> make_user_data_protection(std::string identifier,
                                                          std::filesystem::path key_file,
                                                          SecretServiceOptions options = {});

}  // namespace tovalo::platform
