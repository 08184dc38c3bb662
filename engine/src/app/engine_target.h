// The operating system and architecture this engine was built for, reported
// by "version". The host's bridge holds the same pair as its own build
// constant and accepts exactly that pair: "darwin"/"arm64" on the product's
// macOS build, this machine's pair on Linux builds.
#pragma once

namespace pv::engine {

#if defined(__APPLE__)
inline constexpr const char* kEnginePlatform = "darwin";
#elif defined(__linux__)
inline constexpr const char* kEnginePlatform = "linux";
#else
#error "unsupported platform"
#endif

#if defined(__aarch64__) || defined(__arm64__)
inline constexpr const char* kEngineArchitecture = "arm64";
#elif defined(__x86_64__)
inline constexpr const char* kEngineArchitecture = "x86_64";
#else
#error "unsupported architecture"
#endif

inline constexpr const char* kEngineName = "palvatrenook-extract-engine";
inline constexpr const char* kEngineVersion = "1.0.6";
// The host's record calls this field "python_runtime_version"; this engine is
// native, so it reports the version of the language runtime it was built with.
inline constexpr const char* kEngineRuntimeVersion = "c++20 gcc-compatible native";

}  // namespace pv::engine
