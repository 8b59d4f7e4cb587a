# The library refuses two things at the top of a compilation, each with one error rather than a
# cascade: -ffast-math (one #error, however many library headers a unit reads) and a pixel type
# outside the five (one static_assert in Vexa<T>, however many layers use it).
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
