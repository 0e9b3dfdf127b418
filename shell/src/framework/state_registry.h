#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "framework/fatal.h"

namespace shell::framework {

std::string type_name(const std::type_info& type);

// Managed state, looked up by its type. Everything is registered before the event loop starts and
// never changes afterwards, so lookups need no lock on any thread.
class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    entries_[std::type_index(typeid(T))] = std::move(value);
  }

  // A type that was never registered is a programming error: fatal, naming the type.
  template <typename T>
  T& get() const {
    const auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end())
      fatal("state of type " + type_name(typeid(T)) + " is not managed by the application");
    return *static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace shell::framework
