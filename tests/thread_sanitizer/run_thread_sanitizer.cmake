# cmake -DPV_REPO=... -DPV_TSAN_BUILD=... -DPV_TSAN_PART=host|render -P run_thread_sanitizer.cmake
#   host:   the registry, the update-install gate and the engine runner, from
#           the small project in project/.
#   render: the renderer's tests (the bubbles are measured on several
#           threads) and the engine executable they start, from the top
#           project without the host.
# Every report goes to a file in the build folder: the render tests start the
# engine, whose failure a test could take for an expected one, so any report
# file fails the run.
set(generator)
find_program(NINJA ninja)
if(NINJA AND NOT EXISTS ${PV_TSAN_BUILD}/CMakeCache.txt)
  set(generator -G Ninja)
endif()
if(PV_TSAN_PART STREQUAL "host")
  set(source ${PV_REPO}/tests/thread_sanitizer/project)
  set(options -DPV_REPO=${PV_REPO})
  set(targets consumer_workspace_tsan gate_tsan runner_tsan)
  set(tests consumer_workspace_tsan gate_tsan runner_tsan)
elseif(PV_TSAN_PART STREQUAL "render")
  set(source ${PV_REPO})
  set(options -DPV_SANITIZE=thread -DPV_BUILD_HOST=OFF -DPV_BUILD_UI=OFF
              -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  set(targets engine_render_tests)
  set(tests bin/engine_render_tests)
else()
  message(FATAL_ERROR "PV_TSAN_PART must be host or render")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${PV_TSAN_BUILD} ${generator} ${options}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the thread-sanitizer build failed")
endif()
# All cores, or as many jobs as $CMAKE_BUILD_PARALLEL_LEVEL allows.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(cores $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${PV_TSAN_BUILD} -j${cores} --target ${targets}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the thread-sanitizer build failed")
endif()

set(reports ${PV_TSAN_BUILD}/sanitizer-reports)
file(REMOVE_RECURSE ${reports})
file(MAKE_DIRECTORY ${reports})
set(ENV{TSAN_OPTIONS}
    "halt_on_error=1 second_deadlock_stack=1 log_path=${reports}/tsan suppressions=${PV_REPO}/scripts/sanitizer/thread.supp")
# GSlice hands blocks between threads through futex-based locks the sanitizer
# cannot see; with plain malloc (what glib 2.76 and later always use) it can.
set(ENV{G_SLICE} always-malloc)
set(failed)
foreach(test IN LISTS tests)
  execute_process(COMMAND ${PV_TSAN_BUILD}/${test} --gtest_filter=-*Thousand*
                  RESULT_VARIABLE rc)
  if(rc)
    list(APPEND failed ${test})
  endif()
endforeach()
file(GLOB found ${reports}/*)
foreach(report IN LISTS found)
  file(READ ${report} text)
  message("== ${report}\n${text}")
endforeach()
if(failed OR found)
  message(FATAL_ERROR "under the thread sanitizer: failed ${failed}; reports ${found}")
endif()
