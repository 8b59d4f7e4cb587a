// The thumbnailer of thumbnail.cpp written on OpenCV (the baseline of its compile time): load a
// JPEG, fit it in 128 x 128 by pixel-area averaging, save it as PNG and as JPEG.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const cv::Mat img = cv::imread(argv[1], cv::IMREAD_COLOR);
    if (img.empty()) return 1;
    const int side = 128, longer = img.cols > img.rows ? img.cols : img.rows;
    const int w = img.cols * side / longer, h = img.rows * side / longer;
    cv::Mat small;
    cv::resize(img, small, cv::Size(w ? w : 1, h ? h : 1), 0, 0, cv::INTER_AREA);
    cv::imwrite(argv[2], small);
    cv::imwrite(argv[3], small, {cv::IMWRITE_JPEG_QUALITY, 85});
    return 0;
}
