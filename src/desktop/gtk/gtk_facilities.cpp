#include "desktop/gtk/gtk_facilities.h"

#include <gio/gio.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "desktop/paths.h"

namespace pv::desktop::gtk {
namespace {

using nlohmann::json;

struct DialogRequest {
    GtkFileChooserNative* chooser;
    bool multiple;
    std::shared_ptr<Resolver> resolver;
};

// A chosen path goes back to the page as a JSON text, which must be UTF-8;
// a name in another encoding cannot be handed back faithfully, so it is
// refused rather than altered.
std::optional<std::string> utf8_path(const char* filename) {
    if (filename == nullptr || !g_utf8_validate(filename, -1, nullptr)) return std::nullopt;
    return std::string(filename);
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<DialogRequest*>(data);
    if (response != GTK_RESPONSE_ACCEPT) {
        request->resolver->resolve("null");
    } else if (request->multiple) {
        json paths = json::array();
        bool readable = true;
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item != nullptr; item = item->next) {
            auto path = utf8_path(static_cast<const char*>(item->data));
            if (path) {
                paths.push_back(*path);
            } else {
                readable = false;
            }
        }
        g_slist_free_full(files, g_free);
        if (readable) {
            request->resolver->resolve(paths.dump());
        } else {
            request->resolver->reject(json_string("a chosen path is not valid UTF-8"));
        }
    } else {
        char* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        auto path = utf8_path(filename);
        g_free(filename);
        if (path) {
            request->resolver->resolve(json_string(*path));
        } else {
            request->resolver->reject(json_string("the chosen path is not valid UTF-8"));
        }
    }
    g_object_unref(request->chooser);
    delete request;
}

struct RevealRequest {
    std::vector<std::string> paths;
    std::shared_ptr<Resolver> resolver;
};

void open_parent_folder(RevealRequest* request) {
    const std::string& path = request->paths.front();
    const auto slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    GFile* folder = g_file_new_for_path(parent.c_str());
    char* uri = g_file_get_uri(folder);
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    g_object_unref(folder);
    if (launched) {
        request->resolver->resolve("null");
    } else {
        request->resolver->reject(
            json_string(std::string("could not show the folder: ") +
                        (error != nullptr ? error->message : "unknown error")));
    }
    if (error != nullptr) g_error_free(error);
}

void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<RevealRequest*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        request->resolver->resolve("null");
    } else {
        g_error_free(error);
        open_parent_folder(request);
    }
    delete request;
}

}  // namespace

std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            // Glob metacharacters from the page stay literal.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void GtkFacilities::open_dialog(const DialogOptions& options, std::shared_ptr<Resolver> resolver) {
    if (scripted_) {
        auto answer = scripted_->next(options.multiple);
        if (answer) {
            resolver->resolve(*answer);
        } else {
            resolver->reject(json_string(answer.error()));
        }
        return;
    }
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title ? options.title->c_str()
                                      : (options.directory ? "Choose a folder" : "Choose a file");
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title, parent_, action, nullptr, nullptr);
    GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(file_chooser, options.multiple);
    gtk_file_chooser_set_local_only(file_chooser, TRUE);
    if (options.default_path && !options.default_path->empty()) {
        const std::string& path = *options.default_path;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(file_chooser, path.c_str());
        } else {
            gtk_file_chooser_set_filename(file_chooser, path.c_str());
        }
    }
    for (const DialogFilter& filter : options.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            gtk_file_filter_add_pattern(file_filter, extension_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(file_chooser, file_filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    auto* request = new DialogRequest{chooser, options.multiple, std::move(resolver)};
    g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Result<std::string, std::string> GtkFacilities::resolve_directory(BaseDirectory directory) {
    const char* home = g_get_home_dir();
    if (home == nullptr || home[0] != '/') return fail(std::string("no home directory"));
    if (directory == BaseDirectory::Home) return std::string(home);
    const bool documents = directory == BaseDirectory::Document;
    const char* special =
        g_get_user_special_dir(documents ? G_USER_DIRECTORY_DOCUMENTS : G_USER_DIRECTORY_DOWNLOAD);
    // GLib answers the home directory itself when the user-dirs file names
    // no such folder; the usual folder name is the better default then.
    if (special != nullptr && special[0] == '/' && std::string_view(special) != home) {
        return std::string(special);
    }
    return std::string(home) + (documents ? "/Documents" : "/Downloads");
}

void GtkFacilities::reveal_items(std::vector<std::string> paths,
                                 std::shared_ptr<Resolver> resolver) {
    auto* request = new RevealRequest{std::move(paths), std::move(resolver)};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_error_free(error);
        open_parent_folder(request);
        delete request;
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : request->paths) {
        GFile* file = g_file_new_for_path(path.c_str());
        char* uri = g_file_get_uri(file);
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
        g_object_unref(file);
    }
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, on_show_items_done, request);
    g_object_unref(bus);
}

}  // namespace pv::desktop::gtk
