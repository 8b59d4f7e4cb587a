# The library refuses three things at the top of a compilation, each with one error rather than a
# cascade: -ffast-math (one #error, however many library headers a unit reads), a pixel type
# outside the five (one static_assert in Vexa<T>, however many layers use it) and a dialect
# before C++17 (one #error, after which the compilation stops).
function(expect_one_error source extra_flag pattern)
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${extra_flag} -I${SOURCE_DIR} ${source}
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  string(REGEX MATCHALL "error:" errors "${err}")
  list(LENGTH errors count)
  if(rc EQUAL 0 OR NOT count EQUAL 1 OR NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "${source} ${extra_flag}: status ${rc}, ${count} errors, expected one matching '${pattern}':\n${err}")
  endif()
endfunction()

expect_one_error(${CMAKE_CURRENT_LIST_DIR}/fast_math.cpp -ffast-math "-ffast-math \\(or -Ofast\\) is not supported")
expect_one_error(${CMAKE_CURRENT_LIST_DIR}/pixel_type.cpp -Wall
                 "unsigned char, unsigned int, int, float and double")

# C++11 and C++14, through the public header and through one layer's header: the #error, then
# only the fatal stop that ends the compilation (GCC: "fatal error: ...", "compilation
# terminated."; clang: "fatal error: ...").
foreach(standard c++11 c++14)
  foreach(header vexa/Vexa vexa/transform/resize.h)
    file(WRITE ${WORK_DIR}/standard_${standard}.cpp "#include <${header}>\nint main() { return 0; }\n")
    execute_process(COMMAND ${CXX} -std=${standard} -fsyntax-only -I${SOURCE_DIR} ${WORK_DIR}/standard_${standard}.cpp
                    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
    string(REGEX MATCHALL "fatal error:" stops "${err}")
    string(REGEX REPLACE "fatal error:" "" rest "${err}")
    string(REGEX MATCHALL "error:" errors "${rest}")
    string(REGEX MATCHALL "warning:" warnings "${err}")
    list(LENGTH stops stop_count)
    list(LENGTH errors count)
    list(LENGTH warnings warning_count)
    if(rc EQUAL 0 OR NOT count EQUAL 1 OR stop_count GREATER 1 OR NOT warning_count EQUAL 0
       OR NOT err MATCHES "vexa needs C\\+\\+17 or later: compile with -std=c\\+\\+17")
      message(FATAL_ERROR "${header} with -std=${standard}: status ${rc}, ${count} errors, ${stop_count} stops, "
                          "${warning_count} warnings, expected the one error that asks for C++17:\n${err}")
    endif()
  endforeach()
endforeach()
