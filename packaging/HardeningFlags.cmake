# Debian's hardening, as dpkg-buildflags gives it with every feature on: fortified libc calls,
# the strong stack protector, format checks, and relocations made read-only and bound at start
# (RELRO, BIND_NOW). Optimised builds only (fortification needs the optimiser), and neither
# the sanitizer nor the fuzz build, whose own instrumentation it gets in the way of. The
# build type keeps its own -O and -g, and no path is rewritten, so builds of several clones
# share the compiler cache.
option(QUORVEL_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVEL_HARDENING AND NOT QUORVEL_SANITIZE AND NOT QUORVEL_FUZZ)
  if(NOT DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags is missing (scripts/install-deps.sh build): the programs "
                    "are built without Debian's hardening flags")
    return()
  endif()
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL LDFLAGS)
      add_link_options("$<${optimised}:${flags}>")
    else()
      add_compile_options("$<${optimised}:${flags}>")
    endif()
  endforeach()
endif()
