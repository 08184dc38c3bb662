// The operating system and architecture this host was built for. The engine
// reports the pair it was built for, and the host accepts exactly its own:
// "darwin"/"arm64" on the product's macOS build, this machine's pair on the
// Linux build. The engine's own side uses the same constants.
#pragma once

namespace pv::python_runtime {

#if defined(__APPLE__)
inline constexpr const char* ENGINE_TARGET_PLATFORM = "darwin";
#elif defined(__linux__)
inline constexpr const char* ENGINE_TARGET_PLATFORM = "linux";
#else
#error "unsupported platform"
#endif

#if defined(__aarch64__) || defined(__arm64__)
inline constexpr const char* ENGINE_TARGET_ARCHITECTURE = "arm64";
#elif defined(__x86_64__)
inline constexpr const char* ENGINE_TARGET_ARCHITECTURE = "x86_64";
#else
#error "unsupported architecture"
#endif

}  // namespace pv::python_runtime
