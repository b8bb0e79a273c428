# Cross build for another Linux architecture with Debian's cross compilers, the tests run
# under qemu-user. Included by the toolchain file of each architecture, which names _triple,
# CMAKE_SYSTEM_PROCESSOR and _qemu (qemu-user's name for the architecture).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's own C library and loader, from Debian's cross packages.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${_qemu} -L /usr/${_triple})
