// The resize of resize_any.cpp written on OpenCV (the baseline of its compile time): the method
// (an OpenCV interpolation flag) is the first argument, linear when there is none.
#include <opencv2/imgproc.hpp>

#include <cstdlib>

int main(int argc, char** argv) {
    const int method = argc > 1 ? std::atoi(argv[1]) : cv::INTER_LINEAR;
    const cv::Mat img(64, 64, CV_8UC3, cv::Scalar::all(7));
    cv::Mat out;
    cv::resize(img, out, cv::Size(100, 80), 0, 0, method);
    return out.cols == 100 ? 0 : 1;
}
