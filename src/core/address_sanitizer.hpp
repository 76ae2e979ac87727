#pragma once
// Whether this build runs under AddressSanitizer (the sanitizer build, VIREON_SANITIZE=ON, also
// turns on UndefinedBehaviorSanitizer, which the compilers do not name). GCC says so with
// __SANITIZE_ADDRESS__, Clang with __has_feature(address_sanitizer). VIREON_ASAN is defined to 1
// under it, for code that uses the sanitizer's interface.
#if defined(__SANITIZE_ADDRESS__)
#define VIREON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIREON_ASAN 1
#endif
#endif

namespace vireon {

#ifdef VIREON_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace vireon
