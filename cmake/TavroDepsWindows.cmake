# The libraries of the Windows build: static, from the prefix that scripts/windows.sh fills
# (TAVRO_MINGW_PREFIX), under the same target names the Linux build gets from Debian's packages.
if(NOT TAVRO_MINGW_PREFIX)
  message(FATAL_ERROR "TAVRO_MINGW_PREFIX is not set; build with scripts/windows.sh")
endif()
set(prefix ${TAVRO_MINGW_PREFIX})
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# tavro_static_import(TARGET LIBS... [DEFINES d...] [LINK l...]): each static library a target of
# its own, each listing the next and the last listing LINK, so that CMake places every library
# before the ones it needs on the link line (a plain list of files keeps the first place a library
# was named, which may come before a library that needs it).
function(tavro_static_import target)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINES;LINK" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
  set(previous ${target})
  foreach(lib ${ARG_LIBS})
    add_library(tavro_mingw_${lib} STATIC IMPORTED GLOBAL)
    set_target_properties(tavro_mingw_${lib} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/lib${lib}.a)
    set_property(TARGET ${previous} APPEND PROPERTY INTERFACE_LINK_LIBRARIES tavro_mingw_${lib})
    set(previous tavro_mingw_${lib})
  endforeach()
  set_property(TARGET ${previous} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${ARG_LINK})
endfunction()

tavro_static_import(OpenSSL::Crypto LIBS crypto LINK ws2_32 crypt32 bcrypt advapi32 user32)
tavro_static_import(OpenSSL::SSL LIBS ssl LINK OpenSSL::Crypto)
tavro_static_import(ZLIB::ZLIB LINK z)
tavro_static_import(CURL::libcurl LIBS curl DEFINES CURL_STATICLIB
  LINK OpenSSL::SSL ZLIB::ZLIB ws2_32 crypt32 bcrypt wldap32 normaliz)
tavro_static_import(SQLite::SQLite3 LIBS sqlite3)
tavro_static_import(PostgreSQL::PostgreSQL LIBS pq pgcommon_shlib pgport_shlib
  LINK OpenSSL::SSL ws2_32 secur32 shell32)
tavro_static_import(PkgConfig::ARGON2 LIBS argon2)
tavro_static_import(PkgConfig::ZSTD LIBS zstd)
# Only ICU's common library: case mapping and properties need no locale data.
tavro_static_import(ICU::uc LIBS icuuc icudata DEFINES U_STATIC_IMPLEMENTATION)
add_library(ICU::i18n INTERFACE IMPORTED GLOBAL)

add_library(Boost::boost INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::boost PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/headers
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/headers)

set(CMAKE_PREFIX_PATH ${prefix})
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(yaml-cpp REQUIRED)
if(TAVRO_TESTS)
  find_package(GTest REQUIRED)
endif()

# One program file: the C and C++ runtimes linked in, so no DLL but the system's is needed. The
# program's symbol table goes to a file beside it (src/app/CMakeLists.txt).
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
