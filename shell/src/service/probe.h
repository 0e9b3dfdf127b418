#pragma once

#include <chrono>
#include <stop_token>
#include <string_view>

#include "service/probe_proxy.h"

namespace shell::service {

inline constexpr std::chrono::seconds PROBE_TIMEOUT{6};

// Worker thread only; blocks until the answer (at most about PROBE_TIMEOUT). Never throws.
// Asks whether the service origin of this build answers over HTTPS: true when a final response with
// a status below 500 arrived. A stop request abandons the probe at once and yields false.
bool probe_connectivity(std::stop_token stop = {});

// What one probe asks and of whom.
struct ProbeTarget {
  std::string_view origin;  // "https://host": the request goes to its "/"
  std::string_view ca_pem;  // the only roots trusted, for the service and for an https proxy
  EnvLookup env;            // where the proxy variables come from
  std::chrono::milliseconds deadline = PROBE_TIMEOUT;  // one limit over every hop, from the first send
};

// Worker thread only. One HEAD request for "/" at `target.origin`, following at most 10 redirects
// to http or https URLs, each hop through the proxy its own scheme calls for. Every failure
// (unparsable origin, no roots, resolution, connection, TLS, too many redirects, the deadline, a
// stop request) is false; nothing is logged. Never throws.
bool probe_origin(const ProbeTarget& target, std::stop_token stop = {}) noexcept;

}  // namespace shell::service
