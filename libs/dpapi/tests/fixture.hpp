#pragma once

// The fixture of the data protection tests: a user of the test's own. Where
// the launcher keeps the key itself (Linux), it lives in that user's data
// folder, a temporary one here, never the real user's.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/test_support/temp_dir.hpp"
#include "base/test_support/variable.hpp"
#include "platform/narrow_path.hpp"

namespace tovik_dpapi::testing_dpapi {

class Dpapi : public testing::Test {
 protected:
  void SetUp() override { use_user("alice"); }

  // Each "user" has a data folder of its own.
  void use_user(const std::string& name) {
    data_home.reset();
    data_home.emplace("XDG_DATA_HOME", tovik::platform::narrow_path(dir / name));
  }

  tovik::test_support::TempDir temp{"tovik-dpapi"};
  std::filesystem::path dir = temp.path();
  std::optional<tovik::test_support::Variable> data_home;
};

}  // namespace tovik_dpapi::testing_dpapi
