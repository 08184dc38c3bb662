#include "render/jpeg_errors.h"

namespace pv::render::pictures {
namespace {

void jpeg_fatal(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (level < 0 && errors->stop_on_warning) std::longjmp(errors->jump, 1);
}

}  // namespace

jpeg_error_mgr* jpeg_errors(JpegErrors* errors, bool stop_on_warning) {
    jpeg_std_error(&errors->mgr);
    errors->mgr.error_exit = jpeg_fatal;
    errors->mgr.emit_message = jpeg_message;
    errors->stop_on_warning = stop_on_warning;
    errors->why = "corrupt";
    return &errors->mgr;
}

}  // namespace pv::render::pictures
