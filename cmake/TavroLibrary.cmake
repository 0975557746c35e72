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
