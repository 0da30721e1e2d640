#pragma once

// Test support: a variable of this process's environment, set for the life
// of the object and then put back as it was.
//
//   const test_support::Variable pack("TOVIK_PACK", "/somewhere/pack.json");
//   const test_support::Variable none("TOVIK_LAUNCHER", std::nullopt);  // removed

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace tovik::test_support {

class Variable {
 public:
  Variable(std::string name, std::optional<std::string_view> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    const Status set = platform::set_own_variable(name_, value);
    EXPECT_TRUE(set) << "cannot set " << name_ << ": " << set.error().to_string();
  }
  ~Variable() {
    const Status back = platform::set_own_variable(name_, old_);
    EXPECT_TRUE(back) << "cannot put " << name_ << " back: " << back.error().to_string();
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tovik::test_support
