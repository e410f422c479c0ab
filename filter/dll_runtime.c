/* The Windows module is linked without the C runtime (see cmake/win32.cmake):
 * these are the C library functions that the filter calls, or the compiler
 * calls by itself for copies and fills of records, unless it expands them
 * inline (as it does when optimising). Compiled with the loop-to-call
 * transformations off, so that none of them calls itself. */
#include <stddef.h>

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = (unsigned char*)destination;
    const unsigned char* from = (const unsigned char*)source;
    while (count-- > 0) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* to = (unsigned char*)destination;
    const unsigned char* from = (const unsigned char*)source;
    if (to <= from || to >= from + count) return memcpy(destination, source, count);
    while (count-- > 0) to[count] = from[count];
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    unsigned char* to = (unsigned char*)destination;
    while (count-- > 0) *to++ = (unsigned char)value;
    return destination;
}

int memcmp(const void* left, const void* right, size_t count) {
    const unsigned char* a = (const unsigned char*)left;
    const unsigned char* b = (const unsigned char*)right;
    for (; count > 0; --count, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}
