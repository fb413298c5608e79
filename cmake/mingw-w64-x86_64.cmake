# The real platform, 64-bit user mode: the mingw-w64 cross compilers (posix
# threads, for std::thread and std::mutex) with the platform's own headers
# and import libraries. Programs built with it run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DE_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their runtime with them, so Wine needs no compiler DLLs
# on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# ctest runs the test programs under Wine.
find_program(DE_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DE_WINE})
