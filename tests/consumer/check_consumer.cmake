# Builds a tiny consumer of the library four ways: with the README's compile line, from its
# source tree added with add_subdirectory (as FetchContent does), and after installing it into a
# scratch prefix through find_package(Vexa) and through pkg-config. Any failure fails the test.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Command failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# The README's example, compiled and linked with the README's command line as it stands (it opens
# a window, so it is not run). A user copies both; they must keep working.
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "```cpp\n" start)
string(FIND "${readme}" "g++ -std=c++17" line_start)
if(start EQUAL -1 OR line_start EQUAL -1)
  message(FATAL_ERROR "README.md has no C++ example or no g++ compile line")
endif()
math(EXPR start "${start} + 7")
string(SUBSTRING "${readme}" ${start} -1 example)
string(FIND "${example}" "```" end)
string(SUBSTRING "${example}" 0 ${end} example)
file(WRITE ${WORK_DIR}/example.cpp "${example}")
string(SUBSTRING "${readme}" ${line_start} -1 line)
string(FIND "${line}" "\n" end)
string(SUBSTRING "${line}" 0 ${end} line)
string(REPLACE "/path/to/vexa" "${SOURCE_DIR}" line "${line}")
string(REPLACE "example.cpp" "${WORK_DIR}/example.cpp -o ${WORK_DIR}/example" line "${line}")
separate_arguments(line UNIX_COMMAND "${line}")
list(REMOVE_AT line 0)
run(${CXX} ${line})

# Installed with --prefix into a place the configuration did not name: the package files must
# find the headers relative to where they are.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/lib -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/elsewhere
    -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_EDITOR=OFF -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --install ${WORK_DIR}/lib --prefix ${prefix})

# find_package (the consumer's CMakeLists.txt checks the target's properties)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/cmake_consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DNO_X_INCLUDE=${NO_X_INCLUDE})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake_consumer)
run(${WORK_DIR}/cmake_consumer/consumer)

# The X-free program (built above against Vexa::core, and here by hand from the source tree with
# no X library on the line), in mode 2: the report goes to the console, then the exception is
# thrown. Its link line names no X library, so it would not link if it needed one; the display
# name points nowhere, as a server without X would have it.
run(${CXX} -std=c++17 -O2 -I${NO_X_INCLUDE} -I${SOURCE_DIR} ${SOURCE_DIR}/tests/consumer/project/x_free.cpp
    -o ${WORK_DIR}/x_free -pthread)
set(x_free_report "\n# VexaArgumentException :\nVexa<unsigned char>::resize() : Invalid interpolation method : 9 specified.\n\n")
foreach(program ${WORK_DIR}/x_free ${WORK_DIR}/cmake_consumer/consumer_x_free)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DISPLAY=:64999 ${program} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL x_free_report OR NOT out MATCHES "^thrown: Vexa<unsigned char>::resize")
    message(FATAL_ERROR "${program}: status ${rc}, standard error:\n${err}\nstandard output:\n${out}")
  endif()
endforeach()

# pkg-config: the include path and the thread flag, no language dialect and no code-generation
# flag; the user names the dialect, as the README's line does.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/share/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vexa RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know vexa")
endif()
if(flags MATCHES "-std=|-ffp-contract|-O[0-9s]")
  message(FATAL_ERROR "pkg-config --cflags vexa imposes compiler settings: ${flags}")
endif()
# One version: vexa.pc says what vexa/diagnostics/version.h says.
file(STRINGS ${SOURCE_DIR}/vexa/diagnostics/version.h version_lines REGEX "^#define VEXA_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*MAJOR ([0-9]+);[^;]*MINOR ([0-9]+);[^;]*PATCH ([0-9]+)" "\\1.\\2.\\3" header_version
       "${version_lines}")
execute_process(COMMAND ${PKG_CONFIG} --modversion vexa OUTPUT_VARIABLE pc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_version STREQUAL header_version)
  message(FATAL_ERROR "vexa.pc says version '${pc_version}', vexa/diagnostics/version.h says '${header_version}'")
endif()
string(REGEX MATCH "-I([^ ]+)" include_flag "${flags}")
get_filename_component(include_dir "${CMAKE_MATCH_1}" REALPATH)
get_filename_component(expected_dir "${prefix}/include" REALPATH)
if(NOT include_dir STREQUAL expected_dir)
  message(FATAL_ERROR "pkg-config --cflags vexa does not point into the install prefix: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 -O2 ${SOURCE_DIR}/tests/consumer/project/consumer.cpp -o ${WORK_DIR}/pc_consumer ${flags})
run(${WORK_DIR}/pc_consumer)

# add_subdirectory: the parent's build type stays empty, nothing but the library is added (the
# parent's CMakeLists.txt checks that at configure time), and installing the parent installs only
# its own program. Asking for the editor adds it.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/subproject -B ${WORK_DIR}/sub_consumer
    -DVEXA_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/sub_consumer)
run(${WORK_DIR}/sub_consumer/consumer)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/sub_consumer --prefix ${WORK_DIR}/sub_prefix)
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/sub_prefix ${WORK_DIR}/sub_prefix/*)
if(NOT installed STREQUAL "bin/consumer")
  message(FATAL_ERROR "installing the parent installed more than its program: ${installed}")
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/subproject -B ${WORK_DIR}/sub_consumer_editor
    -DVEXA_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_CXX_COMPILER=${CXX} -DVEXA_BUILD_EDITOR=ON -DEXPECT_EDITOR=ON)
