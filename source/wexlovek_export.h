// WEXLOVEK_EXPORT marks what the shared library offers applications. The library is built
// with hidden visibility, so a class, function or variable without the mark stays inside it.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define WEXLOVEK_EXPORT __attribute__((visibility("default")))
#else
#define WEXLOVEK_EXPORT
#endif
