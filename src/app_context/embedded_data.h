// What the build compiles into the program for the application context: the
// configuration and permission sets as JSON texts, the interface files and
// the decoded default window icon. Generated sources define these.
#pragma once

#include <span>
#include <string_view>

#include "desktop/application_context.h"
#include "desktop/embedded_files.h"

namespace pv::app_context {

std::string_view configuration_text();
std::span<const std::string_view> permission_set_texts();

const desktop::EmbeddedFileTable& embedded_file_table();
desktop::Icon default_window_icon();

}  // namespace pv::app_context
