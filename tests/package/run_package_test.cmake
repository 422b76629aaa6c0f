# Installs the built package into a fresh prefix, then configures, builds and runs an outside
# host project against it, once through the CMake package and once through pkg-config; builds
# and runs a host from the pkg-config flags alone; and runs the installed tool when there is one.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every header in the package's own folder, none loose in the shared include folder.
file(GLOB loose ${prefix}/include/*)
if(NOT loose STREQUAL "${prefix}/include/TARVIXsettings")
  message(FATAL_ERROR "the include folder holds [${loose}], not only TARVIXsettings/")
endif()
foreach(header TARVIXsettings.h Filvora.h)
  if(NOT EXISTS ${prefix}/include/TARVIXsettings/${header})
    message(FATAL_ERROR "${header} is not installed in include/TARVIXsettings/")
  endif()
endforeach()

set(flags "${CXX_FLAGS}")
if(SANITIZE)
  set(flags "${flags} -fsanitize=address,undefined")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${WORK_DIR}/build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${flags}"
    -DCMAKE_BUILD_RPATH=${prefix}/lib -DEXPECTED_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${WORK_DIR})
run(${WORK_DIR}/build/consumer_pkgconfig ${WORK_DIR})

# A host compiled and linked by hand from what pkg-config says, with a run path to the library
# folder and nothing else; --as-needed as Debian's and Ubuntu's compilers link by default, so
# the host lists only the library it calls.
find_program(PKG_CONFIG pkg-config REQUIRED)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs TARVIXsettings OUTPUT_VARIABLE pc_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(host_flags UNIX_COMMAND "${flags}")
string(REGEX REPLACE "\\..*" "" major "${VERSION}")
run(${CXX_COMPILER} -std=c++17 ${host_flags} -DEXPECTED_MAJOR=${major}
    ${SOURCE_DIR}/tests/package/plain_host.cpp
    -Wl,--as-needed ${pc_flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/plain_host)
run(${WORK_DIR}/plain_host)

# The installed tool finds the libraries through its own run path.
if(TOOL)
  execute_process(COMMAND ${prefix}/bin/tarvix --version RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "." "\\." version_pattern "${VERSION}")
  if(NOT result EQUAL 0 OR NOT out MATCHES "TARVIXsettings ${version_pattern}\n")
    message(FATAL_ERROR "the installed tool does not run (${result}): ${out}")
  endif()
endif()
