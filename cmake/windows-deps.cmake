# What the Windows cross build takes from the Debian host without mixing in
# the host's headers: nlohmann-json (header only) through an include folder
# that holds just its headers, and GoogleTest built from Debian's sources.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

set(ORB_DEPS_DIR ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${ORB_DEPS_DIR}/include ${ORB_DEPS_DIR}/nlohmann_json)
if(NOT EXISTS ${ORB_DEPS_DIR}/include/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${ORB_DEPS_DIR}/include/nlohmann SYMBOLIC)
endif()
file(WRITE ${ORB_DEPS_DIR}/nlohmann_json/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ORB_DEPS_DIR}/include)
endif()
")
file(WRITE ${ORB_DEPS_DIR}/nlohmann_json/nlohmann_jsonConfigVersion.cmake
"set(PACKAGE_VERSION 3.11.2)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
set(nlohmann_json_DIR ${ORB_DEPS_DIR}/nlohmann_json CACHE PATH "" FORCE)

if(ORB_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
