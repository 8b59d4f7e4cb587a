// The banner and the path functions of a program that defines the configuration macros before
// including the library: the paths are the macros' values, used as they are (no search, no
// probe), and the banner says they are defined; PNG and JPEG are reported as the macros say.
#define vexa_imagemagick_path "/opt/im/convert"
#define vexa_graphicsmagick_path "/opt/gm/gm"
#define vexa_medcon_path "/opt/medcon/medcon"
#define vexa_temporary_path "/nonexistent-vexa-temporary"
#ifndef vexa_use_png
#define vexa_use_png
#endif
#ifndef vexa_use_jpeg
#define vexa_use_jpeg
#endif

#include <unistd.h>

#include <string>

#include "support.h"

using namespace vexa_library;

TEST(BannerMacros, PathsAreTheDefinedValues) {
    EXPECT_STREQ(vexa::imagemagick_path(), "/opt/im/convert");
    EXPECT_STREQ(vexa::graphicsmagick_path(), "/opt/gm/gm");
    EXPECT_STREQ(vexa::medcon_path(), "/opt/medcon/medcon");
    // Not searched: the directory does not exist, and no exception comes.
    EXPECT_STREQ(vexa::temporary_path(), "/nonexistent-vexa-temporary");
}

TEST(BannerMacros, TheBannerShowsThemAsDefined) {
    ExceptionMode quiet(0);
    ::testing::internal::CaptureStderr();
    vexa::info();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto has = [&](const std::string& text) { return err.find(text) != std::string::npos; };
    EXPECT_TRUE(has("Vexa Library " + std::to_string(VEXA_VERSION_MAJOR) + "." + std::to_string(VEXA_VERSION_MINOR) +
                    "." + std::to_string(VEXA_VERSION_PATCH)))
        << err;
    EXPECT_TRUE(has("\033[1mYes          \033[0;0;0m \033[0;35;59m('vexa_use_png' defined)")) << err;
    EXPECT_TRUE(has("\033[1mYes          \033[0;0;0m \033[0;35;59m('vexa_use_jpeg' defined)")) << err;
    EXPECT_TRUE(has("\033[1m\"/opt/im/convert\"\033[0;0;0m \033[0;35;59m('vexa_imagemagick_path' defined)")) << err;
    EXPECT_TRUE(has("\033[1m\"/opt/gm/gm\" \033[0;0;0m \033[0;35;59m('vexa_graphicsmagick_path' defined)")) << err;
    EXPECT_TRUE(has("('vexa_medcon_path' defined)")) << err;
    EXPECT_TRUE(has("\033[1m\"/nonexistent-vexa-temporary\"\033[0;0;0m \033[0;35;59m('vexa_temporary_path' defined)"))
        << err;
}

TEST(BannerMacros, OneVersionNumber) {
    EXPECT_EQ(VEXA_VERSION, 10209);
    EXPECT_EQ(VEXA_VERSION, VEXA_VERSION_MAJOR * 10000 + VEXA_VERSION_MINOR * 100 + VEXA_VERSION_PATCH);
}
