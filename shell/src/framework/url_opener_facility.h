#pragma once

#include <string_view>

#include "framework/facility.h"

namespace shell::framework {

// Opens URLs with the desktop's default handler for their scheme. Only http, https, mailto and tel
// are ever handed over: opening other schemes (file://server/share, smb:, custom protocol handlers)
// from web content is a known path to running code on the user's machine.
class UrlOpenerFacility final : public Facility {
 public:
  static constexpr std::string_view kName = "url-opener";
  std::string_view name() const override { return kName; }
  Result<void> initialise(App& app) override;
  // UI thread. An error when the scheme is not one of the four or the desktop has no handler.
  Result<void> open_url(std::string_view url);

  static bool may_open(std::string_view url);

 private:
  App* app_ = nullptr;
};

}  // namespace shell::framework
