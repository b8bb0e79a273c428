# The hardening Debian gives its own programs (dpkg-buildflags with hardening=+all, plus the
# stack clash and control-flow protection its newer releases add), for every target of a Linux
# build that is not a sanitizer build. Warnings stay as each target sets them: only the one
# about format strings from outside becomes an error, as in Debian's builds.

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
# Each architecture names its control-flow protection differently.
check_cxx_compiler_flag(-fcf-protection KAVELO_HAVE_CF_PROTECTION)
check_cxx_compiler_flag(-mbranch-protection=standard KAVELO_HAVE_BRANCH_PROTECTION)
if(KAVELO_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
elseif(KAVELO_HAVE_BRANCH_PROTECTION)
  add_compile_options(-mbranch-protection=standard)
endif()
# The checked variants of memcpy and friends need the optimiser to see the sizes.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
