#include "updates/secret_service_item.h"

#include <libsecret/secret.h>

namespace pv::updates {
namespace {

// Items are matched by these two attributes alone, whatever schema name the
// tool that stored them wrote.
const SecretSchema* generic_password_schema() {
    static const SecretSchema schema = {"co.palvatrenook.GenericPassword",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

std::string take_error(GError* error, const char* what) {
    std::string text = what;
    if (error != nullptr) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    return text;
}

}  // namespace

Result<std::optional<std::string>, std::string> read_secret_service_item(
    const std::string& service_name, const std::string& account) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) return fail(take_error(error, "secret service unreachable"));

    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service_name.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    // No SECRET_SEARCH_UNLOCK: a locked item comes back locked instead of
    // raising an unlock prompt.
    GList* items = secret_service_search_sync(service, generic_password_schema(), attributes,
                                              SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        g_object_unref(service);
        return fail(take_error(error, "secret service search failed"));
    }
    const guint count = g_list_length(items);
    Result<std::optional<std::string>, std::string> result = std::optional<std::string>();
    if (count > 1) {
        result = fail(std::string("more than one matching item"));
    } else if (count == 1) {
        auto* item = static_cast<SecretItem*>(items->data);
        if (secret_item_get_locked(item)) {
            result = fail(std::string("the item is locked"));
        } else if (!secret_item_load_secret_sync(item, nullptr, &error)) {
            result = fail(take_error(error, "the item's secret cannot be read"));
        } else if (SecretValue* value = secret_item_get_secret(item); value == nullptr) {
            result = fail(std::string("the item has no secret"));
        } else {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            result = std::optional<std::string>(std::string(bytes, length));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return result;
}

}  // namespace pv::updates
