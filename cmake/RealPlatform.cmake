# The build on the real platform (configure preset `mingw`): the system code
# that needs no framework, compiled against the platform's own headers and
# import libraries, and the tests that need only what a user-mode
# implementation of the platform provides (registry, files, wide strings and
# their formatting, processes). ctest runs them under Wine.

# Only the character set: the headers are the platform's own.
add_library(platform_headers INTERFACE)
target_compile_definitions(platform_headers INTERFACE UNICODE _UNICODE)

get_filename_component(DE_EDID_CORPUS_DEFAULT "${CMAKE_SOURCE_DIR}/../shared/corpus/edid" ABSOLUTE)
set(DE_EDID_CORPUS_DIR "${DE_EDID_CORPUS_DEFAULT}" CACHE PATH "Folder of real EDIDs used as test inputs")

add_subdirectory(common)
add_subdirectory(core)
# The import libraries of what the core calls beyond the defaults.
target_link_libraries(de_core PUBLIC setupapi)
# The program setup action, as the installer loads it.
add_subdirectory(setup/rederodi)

# GoogleTest, cross-built from Debian's sources (it names its own GTest::
# targets).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

enable_testing()
add_subdirectory(tests/wine)
add_subdirectory(tests/rederodi/wine)
