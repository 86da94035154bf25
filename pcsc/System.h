#pragma once
// The system this binary runs on, where the PC/SC setup and defaults differ. No platform headers.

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
