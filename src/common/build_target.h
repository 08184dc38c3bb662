// The operating system and architecture this program was built for. The
// engine reports its pair in "version", and the host accepts exactly its own:
// "darwin"/"arm64" on the product's macOS build, this machine's pair on a
// Linux build. Host and engine are built together, so both read it here.
#pragma once

namespace pv {

#if defined(__APPLE__)
inline constexpr const char* BUILD_TARGET_PLATFORM = "darwin";
#elif defined(__linux__)
inline constexpr const char* BUILD_TARGET_PLATFORM = "linux";
#else
#error "unsupported platform"
#endif

#if defined(__aarch64__) || defined(__arm64__)
inline constexpr const char* BUILD_TARGET_ARCHITECTURE = "arm64";
#elif defined(__x86_64__)
inline constexpr const char* BUILD_TARGET_ARCHITECTURE = "x86_64";
#else
#error "unsupported architecture"
#endif

}  // namespace pv
