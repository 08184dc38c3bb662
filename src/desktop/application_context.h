// Everything the desktop layer builds the application from: the
// configuration (identity, the window, facility settings), the grants, the
// embedded interface files and the default window icon. Built once before
// the application exists; read-only afterwards, from any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "desktop/embedded_files.h"
#include "desktop/grant_checker.h"

namespace pv::desktop {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string text() const;
};

struct WindowConfig {
    std::string label;  // "main"
    std::string page;   // "index.html", a key of the embedded files
    std::string title;
    double width = 0, height = 0;
    double min_width = 0, min_height = 0;
};

struct AppConfig {
    std::string product_name;
    Version version;
    std::string identifier;
    std::string dev_url;        // the development server's page address
    std::string frontend_dist;  // the built interface folder, relative to config/
    std::vector<std::string> icons;
    std::vector<WindowConfig> windows;
    nlohmann::json facility_settings = nlohmann::json::object();  // {"updater": {...}}
};

// Straight RGBA rows, top to bottom.
struct Icon {
    int width = 0, height = 0;
    std::span<const unsigned char> rgba;
};

struct ApplicationContext {
    AppConfig config;
    GrantChecker grants;
    const EmbeddedFileTable* files = nullptr;
    Icon default_icon;
};

}  // namespace pv::desktop
