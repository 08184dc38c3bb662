#include "updates/product_success_http.h"

#include <pthread.h>

#include <thread>

#include "common/strict_json.h"
#include "updates/https_client.h"

namespace pv::updates {
namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kRequestTimeoutSeconds = 10;
constexpr size_t kMaxBodyBytes = 2048;

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The canonical text of a UUID: lower-case hex in groups 8-4-4-4-12.
bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!is_lower_hex(text[i])) {
            return false;
        }
    }
    return true;
}

bool valid_app_version(std::string_view text) {
    if (text.empty() || text.size() > 80) return false;
    for (char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A credential goes into a header line: a line break or any other control
// byte would let it add headers of its own, so only visible ASCII passes.
bool header_safe_credential(std::string_view credential) {
    if (credential.empty()) return false;
    for (char c : credential) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

std::string product_success_production_endpoint() {
    return std::string("https://") + PV_PRODUCT_SUCCESS_HOST + "/v1/events/product-success";
}

std::string product_success_staging_endpoint() {
    return std::string("https://") + PV_PRODUCT_SUCCESS_STAGING_HOST +
           "/staging/v1/events/product-success";
}

namespace product_success_http {

Status<ProductSuccessHttpError> validate_request(const ProductSuccessHttpRequest& request) {
    const bool valid = (request.event_type == "consumer_pdf_created" ||
                        request.event_type == "evidence_pack_created") &&
                       is_canonical_uuid(request.token_id) &&
                       valid_app_version(request.app_version) &&
                       (request.platform == "macos" || request.platform == "windows");
    if (!valid) return fail(ProductSuccessHttpError::InvalidRequest);
    return Ok{};
}

std::string request_body(const ProductSuccessHttpRequest& request) {
    strict_json::ObjectWriter writer;
    writer.text("event_type", request.event_type)
        .text("token_id", request.token_id)
        .text("app_version", request.app_version)
        .text("platform", request.platform);
    return writer.finish().value_or(std::string());
}

}  // namespace product_success_http

Result<ProductSuccessHttpRequest, ProductSuccessHttpError> ProductSuccessHttpRequest::new_request(
    std::string event_type, std::string token_id, std::string app_version, std::string platform) {
    ProductSuccessHttpRequest request{std::move(event_type), std::move(token_id),
                                      std::move(app_version), std::move(platform)};
    auto valid = product_success_http::validate_request(request);
    if (!valid) return fail(valid.error());
    return request;
}

Result<ProductSuccessHttpClient, ProductSuccessHttpError> ProductSuccessHttpClient::new_client(
    const std::string& endpoint) {
    if (endpoint != product_success_production_endpoint() &&
        endpoint != product_success_staging_endpoint()) {
        return fail(ProductSuccessHttpError::InvalidEndpoint);
    }
    auto parts = parse_url(endpoint);
    if (!parts || parts->scheme != "https" || !parts->has_host || parts->has_user ||
        parts->has_password || parts->has_port || parts->has_query || parts->has_fragment) {
        return fail(ProductSuccessHttpError::InvalidEndpoint);
    }
    return ProductSuccessHttpClient(endpoint);
}

void ProductSuccessHttpClient::spawn_best_effort(ProductSuccessHttpClient client,
                                                 ProductSuccessHttpRequest request,
                                                 std::string credential) {
    try {
        std::thread sender([client = std::move(client), request = std::move(request),
                            credential = std::move(credential)] {
            // Linux refuses thread names over 15 bytes, so the name is cut.
            const std::string name = std::string(product_success_http::kThreadName).substr(0, 15);
            pthread_setname_np(pthread_self(), name.c_str());
            (void)send(client, request, credential);
        });
        sender.detach();
    } catch (...) {
        // A thread that cannot start drops the event, silently.
    }
}

Status<ProductSuccessHttpError> ProductSuccessHttpClient::send(
    const ProductSuccessHttpClient& client, const ProductSuccessHttpRequest& request,
    const std::string& credential) {
    if (!product_success_http::validate_request(request)) {
        return fail(ProductSuccessHttpError::InvalidRequest);
    }
    const std::string body = product_success_http::request_body(request);
    if (body.empty() || body.size() > kMaxBodyBytes) {
        return fail(ProductSuccessHttpError::InvalidRequest);
    }
    if (!header_safe_credential(credential)) return fail(ProductSuccessHttpError::Transport);

    HttpsRequest post;
    post.url = client.endpoint();
    post.post = true;
    post.body = body;
    post.headers = {"Authorization: Bearer " + credential, "Content-Type: application/json",
                    "Accept: application/json"};
    post.connect_timeout_seconds = kConnectTimeoutSeconds;
    post.total_timeout_seconds = kRequestTimeoutSeconds;
    post.low_speed_seconds = kRequestTimeoutSeconds;
    post.max_body_bytes = 0;  // the response body is never read
    post.max_redirects = 0;
    auto response = https_transfer(post);
    // The header held the secret; clear the copy before it is freed.
    for (auto& c : post.headers[0]) c = '\0';
    if (!response) return fail(ProductSuccessHttpError::Transport);
    if (response->status != 204) return fail(ProductSuccessHttpError::UnexpectedStatus);
    return Ok{};
}

}  // namespace pv::updates
