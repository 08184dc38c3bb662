#include "android/media_type.h"

#include <array>
#include <string_view>

namespace pv::engine::android {
namespace {

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

// The first row of a type gives its extension.
constexpr std::array<MediaType, 30> kMediaTypes = {{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"bmp", "image/bmp"},
    {"mp4", "video/mp4"},
    {"3gp", "video/3gpp"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"amr", "audio/amr"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"pdf", "application/pdf"},
    {"vcf", "text/x-vcard"},
    {"vcf", "text/vcard"},
    {"txt", "text/plain"},
    {"zip", "application/zip"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"jpg", "image/jpg"},
    {"3gp", "audio/3gpp"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string media_type_of_name(const std::string& file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    const std::string extension = lower(std::string_view(file_name).substr(dot + 1));
    for (const MediaType& row : kMediaTypes) {
        if (row.extension == extension) return std::string(row.type);
    }
    return "application/octet-stream";
}

std::string extension_of_media_type(const std::string& media_type) {
    std::string type = lower(media_type);
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos) type.resize(semicolon);
    for (const MediaType& row : kMediaTypes) {
        if (row.type == type) return std::string(row.extension);
    }
    return "bin";
}

}  // namespace pv::engine::android
