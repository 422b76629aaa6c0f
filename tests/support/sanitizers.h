// TARVIX_ADDRESS_SANITIZER is defined where the test is built with AddressSanitizer, which
// reserves terabytes of address space for itself: tests that lower a process's address-space
// limit skip there.
#ifndef TARVIX_TEST_SANITIZERS_H
#define TARVIX_TEST_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define TARVIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIX_ADDRESS_SANITIZER 1
#endif
#endif

#endif
