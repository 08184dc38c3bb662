# pv_embed_tables(<target> <file.tsv>...): compiles each table file into
# <target> as the constant pv::engine::android::tables::<file name>, a
# std::string_view over the file's bytes (declared in android/embedded_tables.h).
# Editing a table re-runs the configure step.
function(pv_embed_tables target)
  foreach(table IN LISTS ARGN)
    get_filename_component(name ${table} NAME_WE)
    file(READ ${table} content)
    string(FIND "${content}" ")pvtable" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${table} holds the raw-string delimiter \")pvtable\"")
    endif()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
    file(CONFIGURE OUTPUT ${output} @ONLY CONTENT
"// Generated from ${table}; edit the table, not this file.
#include \"android/embedded_tables.h\"

namespace pv::engine::android::tables {
const std::string_view ${name} = R\"pvtable(@content@)pvtable\";
}  // namespace pv::engine::android::tables
")
    target_sources(${target} PRIVATE ${output})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  endforeach()
endfunction()
