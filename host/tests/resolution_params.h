#pragma once

#include <gtest/gtest.h>

#include <string>

#include "commands/path_safety.h"

namespace quarn::test {

// Runs a parameterised suite once through the kernel's confined resolution and once through the
// component-by-component walk, so both routes are held to the same cases.
inline auto both_resolutions() {
  return testing::Values(BeneathResolution::kKernelWhereAvailable, BeneathResolution::kWalkOnly);
}

inline std::string resolution_name(const testing::TestParamInfo<BeneathResolution>& info) {
  return info.param == BeneathResolution::kWalkOnly ? "Walk" : "Kernel";
}

}  // namespace quarn::test
