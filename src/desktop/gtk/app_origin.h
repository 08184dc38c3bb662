// The origin the embedded interface is served from. The page may reach the
// host only from here, and the view never leaves it.
#pragma once

namespace pv::desktop::gtk {

inline constexpr const char* kScheme = "palvatrenook";
inline constexpr const char* kAppOrigin = "palvatrenook://localhost";

// True for addresses on the app's own origin: our scheme, the host
// "localhost", no port and no user part.
bool is_app_uri(const char* uri);

}  // namespace pv::desktop::gtk
