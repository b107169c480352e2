#pragma once
// Wipes a secret (a password, its scrambled form) before its memory is given
// back.

#include <cstddef>

inline void WipeSecret(char* p, std::size_t n)
{
    volatile char* v = p;
    while (n--)
        *v++ = 0;
}
