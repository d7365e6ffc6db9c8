# Shared compile settings for every target of the project.

# Assertions stay on in every build type: RelWithDebInfo would otherwise define NDEBUG.
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")

add_library(qel_options INTERFACE)
target_compile_options(qel_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(QEL_SANITIZE AND QEL_TSAN)
  message(FATAL_ERROR "QEL_SANITIZE and QEL_TSAN are separate configurations; turn one off")
endif()
if(QEL_SANITIZE OR QEL_TSAN)
  # Sanitizer builds are for tests: -O1 and line tables only keep stack traces readable and
  # the build fast. The ThreadSanitizer build runs only the thread tests, briefly: it is not
  # optimized at all, which shortens its build by a fifth.
  set(qel_sanitizer_opt -O1)
  if(QEL_TSAN)
    set(qel_sanitizer_opt -O0)
  endif()
  string(REGEX REPLACE "-O[0-9s]|-g[0-9]?" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
  string(REGEX REPLACE "-O[0-9s]|-g[0-9]?" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
  string(APPEND CMAKE_CXX_FLAGS_RELWITHDEBINFO " ${qel_sanitizer_opt} -g1")
  string(APPEND CMAKE_C_FLAGS_RELWITHDEBINFO " ${qel_sanitizer_opt} -g1")
endif()
if(QEL_TSAN)
  target_compile_options(qel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qel_options INTERFACE -fsanitize=thread)
endif()
if(QEL_SANITIZE)
  target_compile_options(qel_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(qel_options INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(qel_options INTERFACE QEL_SANITIZE=1)
endif()
# qel_check_float_casts(TARGET [SOURCE...]): under the sanitizers, a float converted to an
# integer that cannot hold it stops the program; for the whole target, or for the given
# sources of it (called where the target is made). For the code that turns floats from files,
# packets and callers into counts, indexes, sizes and colours; the sanitizers' runtime is
# linked already.
function(qel_check_float_casts target)
  if(NOT QEL_SANITIZE)
    return()
  endif()
  if(ARGN)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=float-cast-overflow)
  else()
    target_compile_options(${target} PRIVATE -fsanitize=float-cast-overflow)
  endif()
endfunction()

# Parsing the standard library's headers is most of the time a library source takes to
# compile: every library starts from one precompiled header of the most used ones instead.
# Only headers in angle brackets go in, so the header's text names no path of the checkout.
# qel_use_std_pch(TARGET) gives it to a static library. QEL_STD_PCH=OFF builds without it,
# which shows a source that forgets to include a standard header it uses.
option(QEL_STD_PCH "Compile the libraries from a precompiled header of standard headers" ON)
if(QEL_STD_PCH)
  set(qel_std_pch_source ${CMAKE_BINARY_DIR}/qel_std_pch.cpp)
  file(CONFIGURE OUTPUT ${qel_std_pch_source} CONTENT "// The precompiled header's own translation unit.\n")
  add_library(qel_std_pch OBJECT ${qel_std_pch_source})
  target_link_libraries(qel_std_pch PRIVATE qel_options)
  foreach(header algorithm array atomic cmath cstddef cstdint cstdio cstdlib cstring functional map
                 memory mutex optional span string string_view unordered_map utility vector)
    target_precompile_headers(qel_std_pch PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
endif()
function(qel_use_std_pch target)
  if(NOT QEL_STD_PCH)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM qel_std_pch)
  # The header is C++ only: C sources compile without it.
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.c$")
  if(srcs)
    set_source_files_properties(${srcs} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# qel_layer(NAME DIR [EXCLUDE subdir...]): one static library from every source under DIR.
function(qel_layer name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  if(NOT srcs)
    # A layer that holds no code yet is still a real library, so callers link it the same way.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int unused_translation_unit; }\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC qel_options)
  qel_use_std_pch(${name})
endfunction()

# Test programs compile their sources in batches: the sources of one folder, a few at a time,
# share one translation unit, so the test framework and the project's headers are parsed once
# per batch instead of once per file. A batch never crosses a folder, so a new file changes
# only its own folder's batches. The batch files include their sources by a path relative to
# the batch file, never an absolute one: two checkouts of the same commit then compile the
# same text and share their objects in the compile cache.
option(QEL_UNITY_TESTS "Compile test sources in batches (one translation unit per batch)" ON)
set(QEL_UNITY_BATCH_SIZE 8 CACHE STRING "Most test sources in one batch")

# qel_test_batches(OUT NAME SOURCES...): the sources to compile for test program NAME. A source
# marked SKIP_UNITY_BUILD_INCLUSION compiles alone.
function(qel_test_batches out name)
  set(srcs ${ARGN})
  if(NOT QEL_UNITY_TESTS)
    set(${out} ${srcs} PARENT_SCOPE)
    return()
  endif()
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches)
  set(result "")
  set(folders "")
  foreach(src ${srcs})
    get_source_file_property(alone "${src}" SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      list(APPEND result ${src})
    else()
      get_filename_component(folder "${src}" DIRECTORY)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    set(members "")
    foreach(src ${srcs})
      get_filename_component(src_folder "${src}" DIRECTORY)
      get_source_file_property(alone "${src}" SKIP_UNITY_BUILD_INCLUSION)
      if(src_folder STREQUAL folder AND NOT alone)
        list(APPEND members ${src})
      endif()
    endforeach()
    list(SORT members)
    list(LENGTH members count)
    if(count EQUAL 1)
      list(APPEND result ${members})
      continue()
    endif()
    # Named after the folder, so a new file elsewhere leaves this folder's batches as they
    # were.
    file(RELATIVE_PATH stem ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
    string(REGEX REPLACE "[^A-Za-z0-9]+" "_" stem "${stem}")
    set(index 0)
    while(members)
      list(SUBLIST members 0 ${QEL_UNITY_BATCH_SIZE} batch)
      set(text "// Generated by the build: one translation unit for these test sources.\n")
      foreach(member ${batch})
        file(RELATIVE_PATH rel ${batch_dir} ${member})
        string(APPEND text "#include \"${rel}\"\n")
        list(REMOVE_ITEM members ${member})
      endforeach()
      set(batch_file ${batch_dir}/${stem}_${index}.cpp)
      # Written only when its text changes, so a configure run rebuilds nothing by itself.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}")
      list(APPEND result ${batch_file})
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
  # Batch files of an earlier configuration that this one no longer has would stay on disk
  # unused; remove them so the folder shows what is compiled.
  file(GLOB stale ${batch_dir}/*.cpp)
  if(stale AND result)
    list(REMOVE_ITEM stale ${result})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qel_test_program(NAME SOURCES LIBS... [ARGS args...]): a GoogleTest program from SOURCES,
# registered with ctest under its own name and run with ARGS.
function(qel_test_program name srcs)
  cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
  find_package(GTest REQUIRED)
  qel_test_batches(compiled ${name} ${srcs})
  # Every test program renders sound into memory, never through a sound card.
  add_executable(${name} ${compiled} ${PROJECT_SOURCE_DIR}/tests/support/SoundLoopback.cpp)
  # Every test source includes the test framework; compiling it once per program saves most
  # of the test build.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>
    <memory> <functional> <map>)
  # The tests' own code is compiled without optimization, which takes half the time: how fast
  # it runs hardly matters, and the code under test keeps its build type's optimization.
  target_compile_options(${name} PRIVATE -O0)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${ARG_ARGS})
  # A whole program runs as one test; under the sanitizers on a busy two-processor machine the
  # largest take ten minutes, and the limit only has to catch a hang.
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR} TIMEOUT 2400)
endfunction()

# qel_check_test_registration(): stops the configuration when a program built in the calling
# folder (or below) has no ctest test of its own name: ctest would skip it without a word.
function(qel_check_test_registration)
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  set(unregistered "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST tests)
        list(APPEND unregistered ${target})
      endif()
    endforeach()
    get_property(children DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
  endwhile()
  if(unregistered)
    message(FATAL_ERROR "test programs without a ctest test of their own name: ${unregistered}")
  endif()
endfunction()

# qel_tests(NAME DIR LIBS... [EXCLUDE subdir...]): one GoogleTest program from every test
# source under DIR.
function(qel_tests name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  qel_test_program(${name} "${srcs}" ${ARG_UNPARSED_ARGUMENTS})
endfunction()
