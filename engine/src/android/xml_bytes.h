// The bytes of XML's grammar an SMS backup's readers look for.
#pragma once

namespace pv::engine::android {

// XML's white space.
constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A byte of the ASCII names backups give their elements and attributes.
constexpr bool is_xml_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

}  // namespace pv::engine::android
