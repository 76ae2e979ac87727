#pragma once
// What tests need to know of a sanitizer build (VIREON_SANITIZE=ON: AddressSanitizer and
// UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include "core/address_sanitizer.hpp"

namespace vireon::testing {

// The sanitizer build turns on both sanitizers; the compilers name AddressSanitizer only.
inline constexpr bool kSanitized = kAddressSanitizer;

}  // namespace vireon::testing

// For a test that leaves the process under test without a free descriptor. UBSan's dynamic type
// check (-fsanitize=vptr) probes an object's memory through a pipe it opens the first time it
// meets a pair of types; with no descriptor left the pipe fails, the check takes a sound object
// for one with an invalid vptr and the process stops ("<memory cannot be printed>"). The sanitizer
// cannot be left a descriptor that the code under test would not take too, so such a test runs in
// the plain build only.
#define VIREON_SKIP_WITHOUT_DESCRIPTORS_UNDER_SANITIZER()                                    \
  do {                                                                                       \
    if (::vireon::testing::kSanitized)                                                       \
      GTEST_SKIP() << "no free descriptor: UBSan's vptr check needs one (plain build only)"; \
  } while (false)
