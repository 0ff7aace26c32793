// The sanitizer an e2e case is built with: the memory measure differs under each, and a case's scale may be
// smaller where the sanitizer makes its programs many times slower than its bounds allow for.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VEXA_E2E_THREAD_SANITIZER 1
#elif defined(__SANITIZE_ADDRESS__)
#define VEXA_E2E_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXA_E2E_THREAD_SANITIZER 1
#elif __has_feature(address_sanitizer)
#define VEXA_E2E_ADDRESS_SANITIZER 1
#endif
#endif

namespace e2e {

#if defined(VEXA_E2E_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace e2e
