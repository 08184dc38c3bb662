// One blocking HTTPS transfer over libcurl, with the server certificate
// checked against the system's trusted roots. Test builds may name another
// trust store and map host names to a loopback server through the
// environment (PV_TEST_HTTPS_CA_FILE, PV_TEST_HTTPS_CONNECT_TO); production
// builds ignore both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"

namespace pv::updates {

struct HttpsRequest {
    std::string url;
    bool post = false;
    std::string body;                  // sent when post
    std::vector<std::string> headers;  // "Name: value", checked by the caller
    long connect_timeout_seconds = 10;
    long total_timeout_seconds = 0;  // 0: none (the low-speed limit bounds a stall)
    long low_speed_seconds = 30;     // abort when under 1 byte/s for this long
    std::size_t max_body_bytes = 0;  // 0: the body is discarded unread
    int max_redirects = 0;           // redirects are followed only to https
};

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// The failure text is for tests and never shown to anyone.
Result<HttpsResponse, std::string> https_transfer(const HttpsRequest& request);

struct UrlParts {
    std::string scheme;  // lower case
    bool has_host = false;
    bool has_user = false;
    bool has_password = false;
    bool has_port = false;
    bool has_query = false;
    bool has_fragment = false;
};

// Parses any scheme. A fresh URL handle is used for every parse.
Result<UrlParts, std::string> parse_url(const std::string& text);

}  // namespace pv::updates
