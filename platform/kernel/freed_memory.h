// Memory the kernel has freed but still keeps (retired requests): any use
// after the free must show. A build with AddressSanitizer reports every
// access to it; any build finds a fill pattern there that no live object
// holds.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef STANDIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace standin::kernel {

inline constexpr unsigned char kFreedFill = 0xDF;

inline void PoisonFreed(void* memory, size_t size) {
    std::memset(memory, kFreedFill, size);
#ifdef STANDIN_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

// Before the memory really goes back to the heap.
inline void UnpoisonFreed([[maybe_unused]] void* memory, [[maybe_unused]] size_t size) {
#ifdef STANDIN_ADDRESS_SANITIZER
    ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
}

} // namespace standin::kernel
