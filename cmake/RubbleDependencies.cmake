find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(enet REQUIRED IMPORTED_TARGET libenet)
find_package(glm REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(TBB REQUIRED)
find_package(OpenAL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
include(GoogleTest)

# stb ships a compiled library with its headers in /usr/include/stb.
add_library(rubble_stb INTERFACE)
target_include_directories(rubble_stb INTERFACE /usr/include/stb)
target_link_libraries(rubble_stb INTERFACE stb)

# Window, input and GL context; GL functions through libepoxy.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
