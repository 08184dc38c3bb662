# The window program, palvatrenook, in the bundle (the configured service
# environment), and, when the tests are built, one build for each staging
# environment, each in a bundle of its own whose resources link to the real
# engine folder.
set(pv_program_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/service_environment_build.cpp)

function(pv_add_program target output_dir environment_value)
  add_executable(${target} ${pv_program_sources})
  target_compile_definitions(${target} PRIVATE PV_SERVICE_ENVIRONMENT_VALUE=${environment_value})
  target_link_libraries(${target} PRIVATE pv_main pv_app_context pv_desktop_gtk)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME palvatrenook
                        RUNTIME_OUTPUT_DIRECTORY ${output_dir})
endfunction()

pv_add_program(palvatrenook ${PV_BUNDLE_DIR} ${PV_SERVICE_ENVIRONMENT_VALUE})

set(pv_programs palvatrenook)
if(PV_BUILD_TESTS)
  set(pv_environment_variants staging:1 staging-experimental:2)
endif()
foreach(variant IN LISTS pv_environment_variants)
  string(REPLACE ":" ";" variant ${variant})
  list(GET variant 0 variant_name)
  list(GET variant 1 variant_value)
  set(variant_bundle ${CMAKE_BINARY_DIR}/env-${variant_name}/bundle)
  pv_add_program(palvatrenook-${variant_name} ${variant_bundle} ${variant_value})
  list(APPEND pv_programs palvatrenook-${variant_name})
  add_custom_command(TARGET palvatrenook-${variant_name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${variant_bundle}/resources
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${PV_ENGINE_DIR}
            ${variant_bundle}/resources/palvatrenook-extract-engine
    VERBATIM)
endforeach()

# The window programs find the engine at start-up; build it with them.
if(PV_BUILD_ENGINE)
  foreach(program IN LISTS pv_programs)
    add_dependencies(${program} palvatrenook-extract-engine)
  endforeach()
endif()
