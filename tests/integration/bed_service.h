#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace shell::integration {

// The bed's fixture service, through its control API (tests/e2e/bed/service.py). Throws on a control
// failure: a test cannot go on without its service.
class BedService {
 public:
  BedService();  // from KV_BED_CONTROL; outside the bed there is none (see available())
  static bool available();

  // A short form ("ok", "404", "redirect:11", "tls:expired") or a JSON scenario object.
  void scenario(std::string_view scenario) const;
  void clear() const;
  // Records of one kind ("request", "proxy", "connect", ...), oldest first.
  nlohmann::json log(std::string_view kind = "request") const;
  // Waits until `n` requests for `path` arrived; false when they did not within `timeout_s`.
  bool wait_request(std::string_view path, int n = 1, int timeout_s = 10) const;

 private:
  std::string call(std::string_view path, const std::string* body, long* status = nullptr) const;
  std::string control_;
};

}  // namespace shell::integration
