/*
 * Holds one shared value per type, stored as void and found by its type_index; lookups can run
 * side by side, while adding takes the lock alone.
 */
#include "framework/state.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/report.hpp"

namespace framework {

void StateRegistry::add_erased(std::type_index type, std::shared_ptr<void> value,
                               const char* type_name) {
  std::unique_lock lock(mutex_);
  if (!values_.emplace(type, std::move(value)).second) {
    tovalo::base::report("state registered twice", type_name);
    std::abort();
  }
}

// The raw pointer shares no ownership and is good only while the registry holds the value. It is
// null for a type that was never added.
void* StateRegistry::find_erased(std::type_index type) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second.get();
}

}  // namespace framework
