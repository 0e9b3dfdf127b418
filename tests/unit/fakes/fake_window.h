#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/window.h"

namespace shell::testing {

// A window that records every request in a journal shared with its app ("main.show", ...). A request
// named in `failing` answers with an error (and is still recorded).
class FakeWindow : public framework::Window {
 public:
  FakeWindow(std::string label, std::shared_ptr<std::vector<std::string>> journal)
      : label_(std::move(label)), journal_(std::move(journal)) {}
  const std::string& label() const override { return label_; }
  std::string url() const override { return url_; }
  framework::Result<void> navigate(std::string_view url) override {
    if (auto r = record("navigate"); !r) return r;
    url_ = std::string(url);
    return {};
  }
  framework::Result<void> show() override { return record("show"); }
  framework::Result<void> focus() override { return record("focus"); }
  framework::Result<void> close() override { return record("close"); }

  std::set<std::string> failing;

 private:
  framework::Result<void> record(const std::string& request) {
    journal_->push_back(label_ + "." + request);
    if (failing.contains(request)) return framework::Error{request + " refused"};
    return {};
  }
  std::string label_;
  std::string url_;
  std::shared_ptr<std::vector<std::string>> journal_;
};

}  // namespace shell::testing
