#pragma once
// The PC/SC types and constants of the platform we build on. Only the header is used at build
// time: the functions come from the library loaded at run time (Library.h).

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>
#elif defined(__APPLE__)
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#else
#include <winscard.h>
#endif

namespace pcsc {

/// The three systems whose setup instructions and protocol defaults differ.
enum class Platform { MacOS, Linux, Windows };

/// The system this binary was built for.
constexpr Platform current_platform() {
#if defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Linux;
#endif
}

}  // namespace pcsc
