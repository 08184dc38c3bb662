#include "updates/https_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace pv::updates {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    std::size_t max;
    bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t length = size * count;
    if (sink->max == 0) return length;
    if (sink->body->size() + length > sink->max) {
        sink->overflow = true;
        return 0;  // ends the transfer
    }
    sink->body->append(data, length);
    return length;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

#ifdef PV_TEST_HOOKS
std::unique_ptr<curl_slist, SlistDeleter> test_connect_to() {
    const char* value = std::getenv("PV_TEST_HTTPS_CONNECT_TO");
    if (value == nullptr || *value == '\0') return nullptr;
    return std::unique_ptr<curl_slist, SlistDeleter>(curl_slist_append(nullptr, value));
}
#endif

bool has_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    const CURLUcode code = curl_url_get(url, part, &value, 0);
    // An empty user or query still counts as present: curl reports it as a
    // value, and the endpoint rules refuse any of them at all.
    const bool present = code == CURLUE_OK && value != nullptr;
    curl_free(value);
    return present;
}

}  // namespace

Result<HttpsResponse, std::string> https_transfer(const HttpsRequest& request) {
    global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(std::string("curl handle unavailable"));
    CURL* h = easy.get();
    HttpsResponse response;
    Sink sink{&response.body, request.max_body_bytes};
    char error[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& header : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), header.c_str());
        if (next == nullptr) return fail(std::string("header list"));
        headers.release();
        headers.reset(next);
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Palvatrenook/" PV_APP_VERSION);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    if (request.total_timeout_seconds > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT, request.total_timeout_seconds);
    }
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
    if (request.max_body_bytes > 0) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(request.max_body_bytes));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
#ifdef PV_TEST_HOOKS
    if (const char* ca = std::getenv("PV_TEST_HTTPS_CA_FILE"); ca != nullptr && *ca != '\0') {
        curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    auto connect_to = test_connect_to();
    if (connect_to) {
        // The mapping names the loopback server itself; no proxy in between.
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
#endif

    const CURLcode code = curl_easy_perform(h);
    if (sink.overflow) return fail(std::string("response body over its cap"));
    if (code != CURLE_OK) {
        return fail(std::string(curl_easy_strerror(code)) + (error[0] ? ": " : "") + error);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

Result<UrlParts, std::string> parse_url(const std::string& text) {
    if (text.find('\0') != std::string::npos) return fail(std::string("NUL in URL"));
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return fail(std::string("URL handle unavailable"));
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return fail(std::string("not a URL"));
    }
    UrlParts parts;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) {
        return fail(std::string("no scheme"));
    }
    parts.scheme = scheme;
    curl_free(scheme);
    for (auto& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr &&
        *host != '\0') {
        parts.has_host = true;
    }
    curl_free(host);
    parts.has_user = has_part(url.get(), CURLUPART_USER);
    parts.has_password = has_part(url.get(), CURLUPART_PASSWORD);
    parts.has_port = has_part(url.get(), CURLUPART_PORT);
    parts.has_query = has_part(url.get(), CURLUPART_QUERY);
    parts.has_fragment = has_part(url.get(), CURLUPART_FRAGMENT);
    return parts;
}

}  // namespace pv::updates
