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
  gtest_discover_tests(test_${name}
    PROPERTIES LABELS "${name};${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
