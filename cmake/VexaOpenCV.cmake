# OpenCV as a peer of the tests and benchmarks (Debian: libopencv-imgproc-dev, which ships no
# CMake or pkg-config files): vexa_use_opencv(TARGET RESULT) adds its headers and its core and
# imgproc libraries to TARGET when they are found and sets RESULT to whether they were.
find_path(VEXA_OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
find_library(VEXA_OPENCV_IMGPROC opencv_imgproc)
find_library(VEXA_OPENCV_CORE opencv_core)
function(vexa_use_opencv target result)
  if(VEXA_OPENCV_INCLUDE_DIR AND VEXA_OPENCV_IMGPROC AND VEXA_OPENCV_CORE)
    target_include_directories(${target} SYSTEM PRIVATE ${VEXA_OPENCV_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${VEXA_OPENCV_IMGPROC} ${VEXA_OPENCV_CORE})
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
