# Compile and link settings every target of the project gets, through one interface target
# (colourlink_build_options) that colourlink_apply_build_options() links into each of them
# at the end of the top-level CMakeLists: warnings, and in a sanitizer or fuzz build the
# instrumentation and the report settings. Nothing here is global, so a library that a
# target pulls in from outside keeps its own flags.

# The report settings of sanitizer builds, compiled into every program they build
# (tests/sanitizers/default_options.cpp): the first report ends the process with a
# failure, with its stack. The *_OPTIONS environment variables still override them.
set(COLOURLINK_ASAN_OPTIONS "halt_on_error=1:detect_leaks=1:print_stacktrace=1")
set(COLOURLINK_UBSAN_OPTIONS "halt_on_error=1:print_stacktrace=1")
set(COLOURLINK_SANITIZER_FLAGS -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_library(colourlink_build_options INTERFACE)
target_compile_options(colourlink_build_options INTERFACE -Wall -Wextra)

set(_sanitizers "")
if(COLOURLINK_SANITIZE)
  set(_sanitizers ${COLOURLINK_SANITIZE})
  target_compile_options(colourlink_build_options INTERFACE
    -fsanitize=${COLOURLINK_SANITIZE} ${COLOURLINK_SANITIZER_FLAGS})
endif()
if(COLOURLINK_BUILD_FUZZ)
  # Coverage for the fuzzer in every library, with the memory and behaviour checks on.
  # Allocation stacks of 5 frames instead of 30: the settings target allocates on every
  # read, and recording those stacks took a sixth of its time. Reports keep their full
  # stacks; only where a block was allocated or freed is shorter.
  string(APPEND COLOURLINK_ASAN_OPTIONS ":malloc_context_size=5")
  set(_sanitizers address,undefined)
  target_compile_options(colourlink_build_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined ${COLOURLINK_SANITIZER_FLAGS})
endif()
if(_sanitizers)
  target_link_options(colourlink_build_options INTERFACE -fsanitize=${_sanitizers}
    -Wl,--export-dynamic-symbol=dlclose)
  # The report settings and the leak suppressions, linked into every program.
  add_library(colourlink_sanitizer_options OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/default_options.cpp)
  target_compile_definitions(colourlink_sanitizer_options PRIVATE
    COLOURLINK_ASAN_OPTIONS="${COLOURLINK_ASAN_OPTIONS}"
    COLOURLINK_UBSAN_OPTIONS="${COLOURLINK_UBSAN_OPTIONS}"
    COLOURLINK_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
endif()

# Every target defined in `dir` and the folders below it.
function(_colourlink_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _colourlink_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(colourlink_apply_build_options)
  _colourlink_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    if(target STREQUAL colourlink_build_options)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE colourlink_build_options)
    endif()
    if(type STREQUAL "EXECUTABLE" AND TARGET colourlink_sanitizer_options)
      target_link_libraries(${target} PRIVATE colourlink_sanitizer_options)
    endif()
  endforeach()
endfunction()
