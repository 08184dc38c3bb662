// The product-success event client: one best-effort HTTPS POST of
// {event_type, token_id, app_version, platform} to the maker's endpoint with
// the installation's bearer credential, from a short-lived thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace pv::updates {

enum class ProductSuccessHttpError : std::uint8_t {
    InvalidEndpoint,
    InvalidRequest,
    Transport,
    UnexpectedStatus,
};

// The two endpoints, fixed by the build's host settings.
std::string product_success_production_endpoint();
std::string product_success_staging_endpoint();

struct ProductSuccessHttpRequest {
    std::string event_type;
    std::string token_id;
    std::string app_version;
    std::string platform;

    static Result<ProductSuccessHttpRequest, ProductSuccessHttpError> new_request(
        std::string event_type, std::string token_id, std::string app_version,
        std::string platform);
};

namespace product_success_http {
Status<ProductSuccessHttpError> validate_request(const ProductSuccessHttpRequest& request);
// The compact body, keys in their fixed order.
std::string request_body(const ProductSuccessHttpRequest& request);
// The OS name of the sending thread: Linux allows 15 bytes.
inline constexpr const char* kThreadName = "palvatrenook-product-success";
}  // namespace product_success_http

class ProductSuccessHttpClient {
  public:
    // Only the two endpoint URLs, each exactly scheme, host and path.
    static Result<ProductSuccessHttpClient, ProductSuccessHttpError> new_client(
        const std::string& endpoint);

    const std::string& endpoint() const { return endpoint_; }

    // Starts the sending thread and returns at once; the outcome is dropped.
    static void spawn_best_effort(ProductSuccessHttpClient client,
                                  ProductSuccessHttpRequest request, std::string credential);

    // One POST; only status 204 counts as sent.
    static Status<ProductSuccessHttpError> send(const ProductSuccessHttpClient& client,
                                                const ProductSuccessHttpRequest& request,
                                                const std::string& credential);

  private:
    explicit ProductSuccessHttpClient(std::string endpoint) : endpoint_(std::move(endpoint)) {}
    std::string endpoint_;
};

}  // namespace pv::updates
