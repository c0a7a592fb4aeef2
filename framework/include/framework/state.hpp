#pragma once
// The managed-state registry: one value per type, created once and kept until the process ends.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace framework {

class StateRegistry {
 public:
  // Registering a type twice is a programming error: it stops the program.
  template <class T>
  T& add(std::shared_ptr<T> value) {
    add_erased(typeid(T), value, typeid(T).name());
    return *value;
  }

  template <class T>
  T* find() const {
    return static_cast<T*>(find_erased(typeid(T)));
  }

 private:
  void add_erased(std::type_index type, std::shared_ptr<void> value, const char* type_name);
  void* find_erased(std::type_index type) const;

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace framework
