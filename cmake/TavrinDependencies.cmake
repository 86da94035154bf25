# The libraries we build on. Each is looked for only where a target needs it.
#
#   PCSC::Headers   the PC/SC headers of the target platform (the library is loaded at run time)
#   PCSC::PCSC      pcsc-lite itself, for the test infrastructure on Linux only
#   nlohmann_json::nlohmann_json, tl::expected, Threads::Threads
#   Boost::headers  with TAVRIN_BUILD_BRIDGE
#   GTest::gtest, GTest::gtest_main, GTest::gmock   with TAVRIN_BUILD_TESTS
#   Qt6::Widgets, Qt6::PrintSupport, Qt6 LinguistTools (and Qt6::Test with the tests)
#                   with TAVRIN_BUILD_WINDOW; a cross build takes Qt for the target from
#                   TAVRIN_QT_PREFIX (script/qt-windows) and its tools from the build machine

find_package(Threads REQUIRED)

# PC/SC. Windows: winscard.h from the SDK or MinGW. macOS: the PCSC framework. Elsewhere:
# pcsc-lite, through pkg-config when there is one.
add_library(PCSC::Headers INTERFACE IMPORTED)
if(WIN32)
    include(CheckIncludeFiles)
    check_include_files("windows.h;winscard.h" TAVRIN_HAVE_WINSCARD_H LANGUAGE CXX)
    if(NOT TAVRIN_HAVE_WINSCARD_H)
        message(FATAL_ERROR "winscard.h not found: install the Windows SDK or MinGW-w64 headers")
    endif()
elseif(APPLE)
    find_library(PCSC_FRAMEWORK PCSC REQUIRED)
    target_include_directories(PCSC::Headers INTERFACE ${PCSC_FRAMEWORK}/Headers)
else()
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(PCSC REQUIRED IMPORTED_TARGET libpcsclite)
        target_include_directories(PCSC::Headers INTERFACE ${PCSC_INCLUDE_DIRS})
        add_library(PCSC::PCSC ALIAS PkgConfig::PCSC)
    else()
        find_path(PCSC_INCLUDE_DIR winscard.h PATH_SUFFIXES PCSC REQUIRED)
        find_library(PCSC_LIBRARY pcsclite REQUIRED)
        set(PCSC_INCLUDE_DIRS ${PCSC_INCLUDE_DIR})
        target_include_directories(PCSC::Headers INTERFACE ${PCSC_INCLUDE_DIR})
        add_library(PCSC::PCSC INTERFACE IMPORTED)
        target_link_libraries(PCSC::PCSC INTERFACE PCSC::Headers ${PCSC_LIBRARY})
    endif()
endif()

# A header-only library that a cross build takes from the build machine, where the target's tree
# lacks it: only that library's folder is linked into host-headers/, never the build machine's
# whole include folder. Makes `target` when the folder is there.
function(tavrin_host_headers target folder probe)
    find_path(TAVRIN_HOST_${folder} ${probe} NO_CMAKE_FIND_ROOT_PATH
              PATHS /usr/include /usr/local/include)
    if(TAVRIN_HOST_${folder})
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-headers)
        file(CREATE_LINK ${TAVRIN_HOST_${folder}}/${folder}
             ${CMAKE_BINARY_DIR}/host-headers/${folder} SYMBOLIC)
        add_library(${target} INTERFACE IMPORTED)
        target_include_directories(${target} INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
    endif()
endfunction()

# A header-only library: the package where the target's tree has it, else in a cross build the
# build machine's copy.
macro(tavrin_find_headers package version target folder probe)
    find_package(${package} ${version} QUIET)
    if(NOT ${package}_FOUND AND CMAKE_CROSSCOMPILING)
        tavrin_host_headers(${target} ${folder} ${probe})
    endif()
    if(NOT TARGET ${target})
        find_package(${package} ${version} REQUIRED)
    endif()
endmacro()

tavrin_find_headers(nlohmann_json 3.10 nlohmann_json::nlohmann_json nlohmann nlohmann/json.hpp)
# tl::expected, the PC/SC layer's result type.
tavrin_find_headers(tl-expected 1.0 tl::expected tl tl/expected.hpp)
# Boost.Beast and Asio for the bridge; Debian has no Boost for MinGW, and both carry their own
# Windows code.
if(TAVRIN_BUILD_BRIDGE)
    tavrin_find_headers(Boost 1.74 Boost::headers boost boost/version.hpp)
endif()

if(TAVRIN_BUILD_TESTS)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND AND CMAKE_CROSSCOMPILING AND EXISTS /usr/src/googletest/CMakeLists.txt)
        # Debian's libgtest-dev ships the sources: build them for the target.
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        foreach(library gtest gtest_main gmock)
            if(NOT TARGET GTest::${library})
                add_library(GTest::${library} ALIAS ${library})
            endif()
        endforeach()
        set(GTest_FOUND TRUE)
    endif()
    if(NOT GTest_FOUND)
        find_package(GTest REQUIRED)
    endif()
endif()

set(TAVRIN_QT_PREFIX "" CACHE PATH "Qt built for the target of a cross build (script/qt-windows)")
if(TAVRIN_BUILD_WINDOW)
    if(CMAKE_CROSSCOMPILING AND TAVRIN_QT_PREFIX)
        # The toolchain looks for packages under the target's tree only; Qt's is one more.
        list(APPEND CMAKE_FIND_ROOT_PATH ${TAVRIN_QT_PREFIX})
        set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, for moc, rcc, uic and lrelease")
    endif()
    set(qt_components Core Gui Widgets PrintSupport LinguistTools)
    if(TAVRIN_BUILD_TESTS)
        list(APPEND qt_components Test)
    endif()
    find_package(Qt6 REQUIRED COMPONENTS ${qt_components})
endif()
