/*
 * Reaches the bed's fixture service over HTTP with libcurl. The constructor takes the control base
 * URL from KV_BED_CONTROL, and every request goes through call, which appends a path to that base,
 * POSTs when given a body and collects the answer text. scenario and clear POST a body, while log
 * sends a GET and keeps the records of one kind. wait_request passes a status pointer, so a
 * non-200 answer becomes false instead of an exception. A transport failure throws in every case.
 */
#include "bed_service.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace shell::integration {
namespace {

// Lets unique_ptr free the easy handle on every way out of call, including the throws.
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl write callback that appends each received chunk to the std::string given as WRITEDATA;
// returning anything other than size * count would make curl abort the transfer.
size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

BedService::BedService() {
  const char* control = std::getenv("KV_BED_CONTROL");
  if (control == nullptr) throw std::runtime_error("KV_BED_CONTROL is not set: run inside the bed");
  control_ = control;
}

bool BedService::available() {
  return std::getenv("KV_BED_CONTROL") != nullptr;
}

std::string BedService::call(std::string_view path, const std::string* body, long* status) const {
  const std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::runtime_error("curl_easy_init failed");
  const std::string url = control_ + std::string(path);
  std::string answer;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");  // the control port is never proxied
  // Keeps libcurl from using signals for its timeout, so calls can run from the test's worker
  // threads.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer);
  if (body != nullptr) {
    // Setting POSTFIELDS turns the request into a POST. The size is given explicitly, so clear's
    // empty body posts zero bytes.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  if (const CURLcode code = curl_easy_perform(easy.get()); code != CURLE_OK) {
    throw std::runtime_error("bed control " + url + ": " + curl_easy_strerror(code));
  }
  long http = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &http);
  // With a status pointer the caller judges the code itself; without one, any answer but 200
  // throws, and the service's answer text goes into the message.
  if (status != nullptr) {
    *status = http;
  } else if (http != 200) {
    throw std::runtime_error("bed control " + url + " answered " + std::to_string(http) + ": " + answer);
  }
  return answer;
}

void BedService::scenario(std::string_view scenario) const {
  const std::string body(scenario);
  call("/scenario", &body);
}

void BedService::clear() const {
  const std::string body;
  call("/clear", &body);
}

nlohmann::json BedService::log(std::string_view kind) const {
  nlohmann::json out = nlohmann::json::array();
  // The records stay in the service's order; only those whose "kind" equals the argument are moved
  // into the result.
  for (auto& record : nlohmann::json::parse(call("/log", nullptr))) {
    if (record["kind"] == kind) out.push_back(std::move(record));
  }
  return out;
}

// The service holds this request for up to timeout_s seconds. A 200 means n requests for path
// arrived, and any other status returns false rather than throwing.
bool BedService::wait_request(std::string_view path, int n, int timeout_s) const {
  long status = 0;
  call(
      "/wait?path=" + std::string(path) + "&n=" + std::to_string(n) + "&timeout=" + std::to_string(timeout_s),
      nullptr, &status);
  return status == 200;
}

}  // namespace shell::integration
