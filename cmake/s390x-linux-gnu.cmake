# IBM Z (Debian's s390x), big-endian:
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(_triple s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(_qemu s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
