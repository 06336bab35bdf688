# Every outside library, as an imported target. All of them come from Debian
# (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(X11 IMPORTED_TARGET x11)
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)  # rrtool crash: stack walks

# tolua++: Debian ships a static archive built against the Lua 5.1 API; we link it against
# LuaJIT, never against PUC Lua.
find_library(TOLUA_LIBRARY NAMES libtolua++5.1.a tolua++5.1 PATHS /usr/lib REQUIRED)
find_path(TOLUA_INCLUDE_DIR tolua++.h REQUIRED)
add_library(rr_tolua INTERFACE)
target_link_libraries(rr_tolua INTERFACE ${TOLUA_LIBRARY} PkgConfig::LUAJIT)
target_include_directories(rr_tolua SYSTEM INTERFACE ${LUAJIT_INCLUDE_DIRS} ${TOLUA_INCLUDE_DIR})

find_path(RAPIDXML_INCLUDE_DIR rapidxml.hpp PATH_SUFFIXES rapidxml REQUIRED)
add_library(rr_rapidxml INTERFACE)
target_include_directories(rr_rapidxml SYSTEM INTERFACE ${RAPIDXML_INCLUDE_DIR})

if(RR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
