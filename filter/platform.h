// The two Windows calls the filter makes: the string copy lstrcpyA and the
// rectangle copy CopyRect. Other systems get small equivalents of our own.
#ifndef DGN_FILTER_PLATFORM_H
#define DGN_FILTER_PLATFORM_H

#include "dgnfilter/records.h"

#if defined(_WIN32)
#include <windows.h>

namespace dgn {
inline void fltCopyString(char* destination, const char* source) { lstrcpyA(destination, source); }
inline void fltCopyRect(KRect* destination, const KRect* source) {
    CopyRect(reinterpret_cast<RECT*>(destination), reinterpret_cast<const RECT*>(source));
}
}  // namespace dgn

#else

namespace dgn {
inline void fltCopyString(char* destination, const char* source) {
    while ((*destination++ = *source++) != '\0') {
    }
}
inline void fltCopyRect(KRect* destination, const KRect* source) { *destination = *source; }
}  // namespace dgn

#endif

#endif
