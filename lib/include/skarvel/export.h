#pragma once
// Marks what libskarvel exports. The library is built with hidden
// visibility, so only declarations carrying SKARVEL_API are callable from
// outside it; a program that uses the library sees the same attribute and
// nothing else changes for it.

#if defined(_WIN32)
#if defined(SKARVEL_BUILDING_LIBRARY)
#define SKARVEL_API __declspec(dllexport)
#else
#define SKARVEL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define SKARVEL_API __attribute__((visibility("default")))
#else
#define SKARVEL_API
#endif
