#include "app_context/build_app_context.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "app_context/embedded_data.h"

namespace pv::app_context {
namespace {

using nlohmann::json;

Result<std::string, std::string> text_at(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return fail(std::string("configuration key ") + key + " is missing or not a text");
    }
    return found->get<std::string>();
}

Result<double, std::string> number_at(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return fail(std::string("window key ") + key + " is missing or not a number");
    }
    return found->get<double>();
}

// The development page must be a plain-HTTP address on the loopback
// interface with a port: "http://localhost:1420/".
Status<std::string> check_dev_url(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (!url.starts_with(scheme)) return fail(std::string("development page is not http"));
    url.remove_prefix(scheme.size());
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return fail(std::string("development page has no port"));
    const std::string_view host = url.substr(0, colon);
    if (host != "localhost" && host != "127.0.0.1") {
        return fail(std::string("development page is not on the loopback interface"));
    }
    const std::string_view rest = url.substr(colon + 1);
    const auto slash = rest.find('/');
    const std::string_view port_text = rest.substr(0, slash);
    unsigned port = 0;
    auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 ||
        port > 65535) {
        return fail(std::string("development page has an invalid port"));
    }
    return Ok{};
}

}  // namespace

Result<desktop::Version, std::string> parse_version(std::string_view text) {
    desktop::Version version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        const std::string_view part = i < 2 ? text.substr(0, dot) : text;
        if (part.empty() || (part.size() > 1 && part.front() == '0') ||
            (i < 2 && dot == std::string_view::npos)) {
            return fail("invalid version: " + std::string(text));
        }
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
        if (error != std::errc() || end != part.data() + part.size()) {
            return fail("invalid version: " + std::string(text));
        }
        if (i < 2) text.remove_prefix(dot + 1);
    }
    return version;
}

Result<desktop::AppConfig, std::string> read_app_config(std::string_view json_text) {
    json document = json::parse(json_text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return fail(std::string("the configuration is not a JSON object"));
    }
    desktop::AppConfig config;
    auto name = text_at(document, "productName");
    auto version_text = text_at(document, "version");
    auto identifier = text_at(document, "identifier");
    if (!name) return fail(name.error());
    if (!version_text) return fail(version_text.error());
    if (!identifier) return fail(identifier.error());
    auto version = parse_version(*version_text);
    if (!version) return fail(version.error());
    config.product_name = *name;
    config.version = *version;
    config.identifier = *identifier;

    const json build = document.value("build", json::object());
    if (!build.is_object()) return fail(std::string("configuration key build is not an object"));
    auto dev_url = text_at(build, "devUrl");
    auto dist = text_at(build, "frontendDist");
    if (!dev_url) return fail(dev_url.error());
    if (!dist) return fail(dist.error());
    if (auto checked = check_dev_url(*dev_url); !checked) return fail(checked.error());
    config.dev_url = *dev_url;
    config.frontend_dist = *dist;

    const json bundle = document.value("bundle", json::object());
    if (bundle.contains("icons")) {
        if (!bundle["icons"].is_array()) return fail(std::string("bundle icons are not a list"));
        for (const auto& icon : bundle["icons"]) {
            if (!icon.is_string()) return fail(std::string("a bundle icon is not a text"));
            config.icons.push_back(icon.get<std::string>());
        }
    }

    const json app = document.value("app", json::object());
    if (!app.is_object() || !app.contains("windows") || !app["windows"].is_array()) {
        return fail(std::string("the configuration has no window list"));
    }
    for (const auto& entry : app["windows"]) {
        if (!entry.is_object()) return fail(std::string("a window entry is not an object"));
        desktop::WindowConfig window;
        auto label = text_at(entry, "label");
        auto page = text_at(entry, "url");
        auto title = text_at(entry, "title");
        auto width = number_at(entry, "width");
        auto height = number_at(entry, "height");
        auto min_width = number_at(entry, "minWidth");
        auto min_height = number_at(entry, "minHeight");
        for (const auto* error :
             {label.ok() ? nullptr : &label.error(), page.ok() ? nullptr : &page.error(),
              title.ok() ? nullptr : &title.error()}) {
            if (error != nullptr) return fail(*error);
        }
        for (const auto* number : {&width, &height, &min_width, &min_height}) {
            if (!*number) return fail(number->error());
        }
        window.label = *label;
        window.page = *page;
        window.title = *title;
        window.width = *width;
        window.height = *height;
        window.min_width = *min_width;
        window.min_height = *min_height;
        config.windows.push_back(std::move(window));
    }

    const json plugins = document.value("plugins", json::object());
    if (!plugins.is_object()) return fail(std::string("facility settings are not an object"));
    config.facility_settings = plugins;
    return config;
}

Result<desktop::ApplicationContext, std::string> build_app_context() {
    auto config = read_app_config(configuration_text());
    if (!config) return fail(config.error());
    json sets = json::array();
    for (std::string_view text : permission_set_texts()) {
        json set = json::parse(text, nullptr, false);
        if (set.is_discarded()) return fail(std::string("a permission set is not JSON"));
        sets.push_back(std::move(set));
    }
    auto grants = desktop::GrantChecker::from_permission_sets(sets);
    if (!grants) return fail(grants.error());
    desktop::ApplicationContext context;
    context.config = std::move(*config);
    context.grants = std::move(*grants);
    context.files = &embedded_file_table();
    context.default_icon = default_window_icon();
    return context;
}

}  // namespace pv::app_context
