// SPDX-License-Identifier: MIT
// One test for "built with AddressSanitizer" that both compilers answer: g++ defines
// __SANITIZE_ADDRESS__, clang only answers __has_feature(address_sanitizer).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_ASAN 1
#endif
#endif

#ifndef TAVO_ASAN
#define TAVO_ASAN 0
#endif
