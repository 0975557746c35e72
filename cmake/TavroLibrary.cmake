# tavro_library(NAME DEPS a b c): one static library per source folder, made from every .cpp in it.
# New modules need no CMake edit: the glob is re-checked at each build.
function(tavro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(tavro_${name} STATIC ${srcs})
    target_include_directories(tavro_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tavro_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(tavro_${name} INTERFACE)
    target_include_directories(tavro_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tavro_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tavro_test(NAME DEPS a b c [LABELS l]): one gtest executable per test folder.
function(tavro_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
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
