#pragma once

#include <string>
#include <string_view>

#include "framework/result.h"

namespace shell::framework {

// A window with its web view. Borrowed from the App; valid only while the window is open, so never
// keep one across a turn of the loop: look it up by label again. Every method runs on the UI thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // The address the web view shows now (empty before the first commit).
  virtual std::string url() const = 0;
  // Starts loading `url` (absolute, or relative to the local pages); an unparsable URL is an error.
  virtual Result<void> navigate(std::string_view url) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> focus() = 0;
  // Asks the window to close, the same way the user's close button does.
  virtual Result<void> close() = 0;
};

}  // namespace shell::framework
