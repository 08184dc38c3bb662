// libjpeg's errors turned into a jump back to the caller, for decoding and
// for encoding alike.
#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h uses size_t and FILE without including what declares them.
#include <jpeglib.h>

namespace pv::render::pictures {

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // Decoding stops at libjpeg's first "corrupt data" warning (level -1):
    // the picture would come out with grey blocks in it, which for evidence
    // is a broken picture, not a picture, and a file that declares far more
    // than it holds is not read on to its declared end.
    bool stop_on_warning;
    const char* volatile why;  // "corrupt", or "too_large" for a bound
};

// libjpeg's error manager that jumps back on a fatal error (and, when
// decoding, on corrupt data).
jpeg_error_mgr* jpeg_errors(JpegErrors* errors, bool stop_on_warning);

}  // namespace pv::render::pictures
