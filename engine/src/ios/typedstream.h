// The text of an Apple typedstream ("streamtyped") attributedBody blob: the
// NSString's UTF-8 bytes after the class chain. Every length is checked
// against the blob; a declared length that runs past its end (real blobs do
// this) yields the string's bytes up to the end-of-object mark instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv::engine::ios {

struct TypedstreamText {
    std::string text;
    // The declared length overran the blob and the text was recovered.
    bool recovered = false;
};

// Empty when the blob is not a typedstream or holds no readable NSString.
std::optional<TypedstreamText> typedstream_text(std::string_view blob);

}  // namespace pv::engine::ios
