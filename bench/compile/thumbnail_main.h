// The thumbnailer of thumbnail.cpp and thumbnail_no_x.cpp, after the library headers each
// includes: load a JPEG (the first argument), fit it in 128 x 128 by a moving average, save it as
// PNG and as JPEG (the second and third).
int main(int argc, char** argv) {
    using namespace vexa_library;
    if (argc < 4) return 2;
    const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(argv[1]);
    const unsigned int side = 128, longer = img.width > img.height ? img.width : img.height;
    const int w = (int)(img.width * side / longer), h = (int)(img.height * side / longer);
    const Vexa<unsigned char> small = img.get_resize(w ? w : 1, h ? h : 1, 1, -100, vexa::interpolation::average);
    small.save(argv[2]);
    small.save(argv[3], 85);
    return 0;
}
