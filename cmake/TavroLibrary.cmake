# tavro_include_root(TARGET SCOPE NAME DIR): lets TARGET's users write `#include "NAME/x.hpp"` for
# the files of DIR, and nothing else: the root holds one link, NAME -> DIR. So a folder sees only
# the folders its target lists, and an include of one it does not list fails to compile.
function(tavro_include_root target scope name dir)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tavro_library(NAME [PUBLIC a b] [PRIVATE c d]): one static library per source folder, made from
# every .cpp in it. PUBLIC lists what its headers include, PRIVATE what only its sources include
# (scripts/check_layers.py holds both lists to the includes). New modules need no CMake edit: the
# glob is re-checked at each build.
function(tavro_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tavro_${name} STATIC ${srcs})
  tavro_include_root(tavro_${name} PUBLIC ${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tavro_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  tavro_unity(tavro_${name})
endfunction()

# tavro_test(NAME DEPS a b c [LABELS l]): one gtest executable per test folder; DEPS are the
# folder's own library, what that lists, and the test support it uses.
function(tavro_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  # Test folders include their fixtures as "<folder>/x.hpp" and the shared ones as "support/x.hpp".
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    TAVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TAVRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_compile_options(test_${name} PRIVATE ${TAVRO_TEST_OPTIONS})
  tavro_unity(test_${name})
  if(CMAKE_CROSSCOMPILING)
    # Listing the tests would run the program at build time: one test per executable instead,
    # run through CMAKE_CROSSCOMPILING_EMULATOR.
    add_test(NAME ${name} COMMAND test_${name})
    set_tests_properties(${name} PROPERTIES LABELS "${name};${ARG_LABELS}")
    return()
  endif()
  # A list does not survive the trip through gtest_discover_tests' generated script (it arrives
  # as two property words), so the labels are set by a script of our own that ctest reads after
  # the discovered tests.
  gtest_discover_tests(test_${name}
    TEST_LIST test_${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(test_${name}_TESTS)\n"
    "  set_tests_properties(\${test_${name}_TESTS} PROPERTIES LABELS \"${name};${ARG_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# Unity builds (TAVRO_UNITY, on by default): a target's own sources are compiled in batches of
# TAVRO_UNITY_BATCH (or the BATCH given), each batch one unit that includes its files. The
# headers, and the templates they instantiate (JSON, fmt, the record codec, GoogleTest), are then
# compiled once per batch instead of once per file, which is most of a unit's time here. The batch
# files include their sources by a path relative to themselves, so that their text (and with it
# ccache's results) is the same in every checkout. Generated sources are left alone.
#
# Names of internal linkage (an anonymous namespace, `static`) share a batch's scope: a file that
# defines one that another file of its folder defines too is compiled on its own, listed in
# cmake/unity_alone.txt, as is a file heavy enough to fill a unit by itself.
function(tavro_unity target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT TAVRO_UNITY)
    return()
  endif()
  if(ARG_BATCH)
    set_property(TARGET ${target} PROPERTY TAVRO_UNITY_BATCH ${ARG_BATCH})
  endif()
  # Deferred to the end of the folder's CMakeLists.txt, so that the sources added after the
  # target's creation are seen. (A deferred call reads its arguments when it runs, so the name is
  # written into it now.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tavro_unity_batches [[${target}]])")
endfunction()

function(_tavro_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_alone.txt alone REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/unity_alone.txt)
  get_target_property(batch ${target} TAVRO_UNITY_BATCH)
  if(NOT batch)
    set(batch ${TAVRO_UNITY_BATCH})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(batched "")
  foreach(src ${sources})
    get_filename_component(path ${src} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(generated ${path} GENERATED)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${path})
    if(generated OR NOT path MATCHES "\\.cpp$" OR name IN_LIST alone)
      continue()
    endif()
    list(APPEND batched ${path})
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batched)
  # As many batches as `batch` files each need, the files spread evenly over them.
  math(EXPR batches "(${count} + ${batch} - 1) / ${batch}")
  math(EXPR last "${batches} - 1")
  foreach(number RANGE ${last})
    set(text "// Generated by tavro_unity (cmake/TavroLibrary.cmake); do not edit.\n")
    set(index 0)
    foreach(path ${batched})
      math(EXPR owner "${index} * ${batches} / ${count}")
      if(owner EQUAL number)
        file(RELATIVE_PATH relative ${dir} ${path})
        string(APPEND text "#include \"${relative}\"\n")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    set(unit ${dir}/${target}_${number}.cpp)
    # Written only when it changes, so that a new configure run rebuilds nothing.
    set(old "")
    if(EXISTS ${unit})
      file(READ ${unit} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${unit} "${text}")
    endif()
    target_sources(${target} PRIVATE ${unit})
  endforeach()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  # In a batch every file but the first is an included one, so GCC would take a class that holds
  # a type of the file's anonymous namespace for one defined in a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
