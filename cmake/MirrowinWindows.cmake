# The Windows build (cmake --preset windows, with cmake/mingw-w64-x86_64.cmake): the engine with
# its Windows seams (WinINet, the Windows code pages, files), mirrowin-cli.exe and the tests that
# exercise the seams, and the window (mirrowin.exe, app/windows/) over the shared controller,
# with its tests run under Wine.

if(NOT MINGW)
  message(FATAL_ERROR "the Windows build is made with MinGW-w64 (cmake --preset windows)")
endif()

configure_file(cmake/mirrowin_version.h.in ${PROJECT_BINARY_DIR}/generated/mirrowin_version.h
  @ONLY)

find_package(Threads REQUIRED)

# CLI11 and nlohmann/json are header libraries that Debian installs under /usr/include. The
# cross compiler must not see the rest of Linux's /usr/include, so the two folders are copied
# into the build folder and each gets a target of the name its package's own CMake file gives.
set(MIRROWIN_STAGED_INCLUDE ${PROJECT_BINARY_DIR}/staged-include)
function(mirrowin_stage_headers target folder)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${MIRROWIN_STAGED_INCLUDE})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${MIRROWIN_STAGED_INCLUDE})
endfunction()
mirrowin_stage_headers(CLI11::CLI11 CLI)
mirrowin_stage_headers(nlohmann_json::nlohmann_json nlohmann)

add_subdirectory(common)
add_subdirectory(worker)
add_library(mirrowin_engine INTERFACE)
target_link_libraries(mirrowin_engine INTERFACE mirrowin_worker)
add_subdirectory(cli)
add_subdirectory(app)

if(MIRROWIN_BUILD_TESTS)
  enable_testing()
  # GoogleTest built from the sources of Debian's googletest package, with this compiler.
  set(MIRROWIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MIRROWIN_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()

  # Every test program runs under Wine, in a Wine prefix of this build folder's own.
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/cmake/wine-test ${PROJECT_BINARY_DIR}/wine-prefix)
  add_subdirectory(tests)
endif()
