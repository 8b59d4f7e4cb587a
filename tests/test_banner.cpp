// The information banner, the external program paths, the temporary-directory search and random
// file names.
//
// The path functions keep their first result for the life of the process, so every case that
// needs a fresh first call runs in a child process of its own (fork), with its own environment
// and current directory, and sends its result back through a pipe.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;

namespace {

using io_test::ChildResult;
using io_test::in_child;
using io_test::listing;
using io_test::read_file;
using io_test::ScratchDir;
using io_test::write_file;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Sets TMP and TEMP (a null value unsets it).
void set_environment(const char* tmp, const char* temp) {
    if (tmp) setenv("TMP", tmp, 1);
    else unsetenv("TMP");
    if (temp) setenv("TEMP", temp, 1);
    else unsetenv("TEMP");
}

// The temporary path a fresh process finds with this environment, run in the given directory.
ChildResult temporary_path_in_child(const char* tmp, const char* temp, const std::string& cwd = "/") {
    return in_child([&] {
        set_environment(tmp, temp);
        if (chdir(cwd.c_str())) return std::string("chdir failed");
        return std::string(vexa::temporary_path());
    });
}

// Splits a text into its lines (the part after the last line feed included, even if empty).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One setting line of the banner, built from its parts by the column rules: the label and " :"
// after "  > ", blanks up to 29 characters, the value bold and left-aligned in 13 columns, a
// blank, the setting in purple.
std::string setting_line(const std::string& label, const std::string& value, const std::string& setting) {
    std::string head = "  > " + label + " :";
    head.resize(std::max<std::size_t>(head.size(), 29), ' ');
    std::string padded = value;
    padded.resize(std::max<std::size_t>(padded.size(), 13), ' ');
    return head + "\033[1m" + padded + "\033[0;0;0m \033[0;35;59m" + setting + "\033[0;0;0m";
}

}  // namespace

// ---- The banner ---------------------------------------------------------------------------------

TEST(Banner, LinesInOrderWithTheirEscapeSequences) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(mkdir(dir.sub("tmp").c_str(), 0700), 0);
    write_file(dir.sub("gm"), "");  // a GraphicsMagick program in the current directory
    const std::string tmp = dir.sub("tmp");
    const ChildResult r = in_child([&] {
        set_environment(tmp.c_str(), nullptr);
        if (chdir(dir.path().c_str())) return std::string("chdir failed");
        vexa::info();
        return std::string("done");
    });
    ASSERT_EQ(r.result, "done");

    const std::vector<std::string> expected = {
        "",
        std::string(" \033[4;31;59mVexa Library 1.2.9\033[0;0;0m, compiled ") + __DATE__ + " ( " + __TIME__ +
            " ) with the following flags :",
        "",
        "  > CPU endianness :         \033[1mLittle Endian\033[0;0;0m",
        // The first row spelled out in full; the others follow the same column rules.
        "  > Operating System :       \033[1mUnix         \033[0;0;0m \033[0;35;59m('vexa_OS'=1)\033[0;0;0m",
        setting_line("Display type", "X11", "('vexa_display_type'=1)"),
        setting_line("Color terminal", "Yes", "('vexa_color_terminal' defined)"),
        setting_line("Debug messages", "Yes", "('vexa_debug'=2)"),
        setting_line("Using XShm for X11", "Yes", "('vexa_use_xshm' defined)"),
        setting_line("Using XRand for X11", "Yes", "('vexa_use_xrandr' defined)"),
        setting_line("Using OpenMP", "No", "('vexa_use_openmp' undefined)"),
        // The build's own choice (CMake defines the macros when it finds the libraries).
#ifdef vexa_use_png
        setting_line("Using PNG library", "Yes", "('vexa_use_png' defined)"),
#else
        setting_line("Using PNG library", "No", "('vexa_use_png' undefined)"),
#endif
#ifdef vexa_use_jpeg
        setting_line("Using JPEG library", "Yes", "('vexa_use_jpeg' defined)"),
#else
        setting_line("Using JPEG library", "No", "('vexa_use_jpeg' undefined)"),
#endif
        setting_line("Using TIFF library", "No", "('vexa_use_tiff' undefined)"),
        setting_line("Using Magick++ library", "No", "('vexa_use_magick' undefined)"),
        setting_line("Using FFTW3 library", "No", "('vexa_use_fftw3' undefined)"),
        setting_line("Using LAPACK library", "No", "('vexa_use_lapack' undefined)"),
        setting_line("Path of ImageMagick", "\"convert\"", "('vexa_imagemagick_path' undefined)"),
        setting_line("Path of GraphicsMagick", "\"./gm\"", "('vexa_graphicsmagick_path' undefined)"),
        setting_line("Path of 'medcon'", "\"medcon\"", "('vexa_medcon_path' undefined)"),
        // A value longer than 13 columns is not cut; one blank still follows it.
        setting_line("Temporary path", "\"" + tmp + "\"", "('vexa_temporary_path' undefined)"),
        "",
        "",
    };
    const std::vector<std::string> got = lines_of(r.err);
    ASSERT_EQ(got.size(), expected.size()) << r.err;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "line " << i;
    // The column rules themselves, on two rows: labels end at column 29, values fill 13.
    EXPECT_EQ(got[4].find("\033[1m"), 29u);
    EXPECT_EQ(got[18].substr(0, 29), "  > Path of GraphicsMagick : ");
    EXPECT_EQ(got[18].substr(29 + 4, 13), "\"./gm\"       ");
}

TEST(Banner, TheCompilationDateAndTimeHaveTheirFixedForms) {
    // "Mmm dd yyyy" with a blank before a one-digit day, and "hh:mm:ss".
    const std::string date = __DATE__, time = __TIME__;
    ASSERT_EQ(date.size(), 11u);
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[6], ' ');
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');

    // What the library prints, read back from its title line: a month name, a day of 1 to 31
    // right-aligned in two columns, a four-digit year, then a time of day, each field in range.
    const ChildResult r = in_child([] {
        vexa::info();
        return std::string("done");
    });
    ASSERT_EQ(r.result, "done");
    const std::vector<std::string> got = lines_of(r.err);
    ASSERT_GT(got.size(), 1u) << r.err;
    const std::string lead = " \033[4;31;59mVexa Library 1.2.9\033[0;0;0m, compiled ";
    const std::string tail = " ) with the following flags :";
    const std::string& title = got[1];
    ASSERT_EQ(title.size(), lead.size() + 11 + 3 + 8 + tail.size()) << title;
    ASSERT_EQ(title.substr(0, lead.size()), lead);
    EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
    const std::string printed_date = title.substr(lead.size(), 11);
    EXPECT_EQ(title.substr(lead.size() + 11, 3), " ( ");
    const std::string printed_time = title.substr(lead.size() + 14, 8);
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string month = printed_date.substr(0, 3);
    EXPECT_TRUE(months.find(month) != std::string::npos && months.find(month) % 3 == 0) << printed_date;
    EXPECT_EQ(printed_date[3], ' ') << printed_date;
    const int day = (printed_date[4] == ' ' ? 0 : 10 * (printed_date[4] - '0')) + (printed_date[5] - '0');
    EXPECT_TRUE(printed_date[4] == ' ' || (printed_date[4] >= '1' && printed_date[4] <= '3')) << printed_date;
    EXPECT_TRUE(std::isdigit((unsigned char)printed_date[5]) && day >= 1 && day <= 31) << printed_date;
    EXPECT_EQ(printed_date[6], ' ') << printed_date;
    for (int k = 7; k < 11; ++k) EXPECT_TRUE(std::isdigit((unsigned char)printed_date[k])) << printed_date;
    for (const int k : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit((unsigned char)printed_time[k])) << printed_time;
    EXPECT_EQ(printed_time[2], ':') << printed_time;
    EXPECT_EQ(printed_time[5], ':') << printed_time;
    EXPECT_LT(std::stoi(printed_time.substr(0, 2)), 24) << printed_time;
    EXPECT_LT(std::stoi(printed_time.substr(3, 2)), 60) << printed_time;
    EXPECT_LT(std::stoi(printed_time.substr(6, 2)), 61) << printed_time;  // a leap second
}

TEST(Banner, NoTemporaryDirectoryInModeThree) {
    // A child jailed in an empty directory and without privileges finds no candidate it may
    // write to. In mode 3 the search's exception reports itself (no X server is reachable from
    // the jail, so on the console, after the display failure) and asks for a banner while the
    // first one is still gathering its values: that inner banner is left out, the outer one
    // prints nothing, and the exception comes out of info().
    if (geteuid() != 0) GTEST_SKIP() << "needs root for chroot";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const ChildResult r = in_child([&] {
        if (chroot(dir.path().c_str()) || chdir("/")) return std::string("chroot failed");
        if (setgid(65534) || setuid(65534)) return std::string("could not drop privileges");
        set_environment(nullptr, nullptr);
        setenv("DISPLAY", ":64999", 1);
        vexa::exception_mode() = 3;
        std::string result = "no throw";
        try {
            vexa::info();
        } catch (const VexaIOException& e) {
            result = std::string("caught:") + e.message;
        }
        vexa::exception_mode() = 0;
        return result;
    });
    const std::string message =
        "vexa::temporary_path() : Unable to find a temporary path accessible for writing\n"
        "you have to set the macro 'vexa_temporary_path' to a valid path where you have writing access :\n"
        "#define vexa_temporary_path \"path\" (before including 'Vexa')";
    EXPECT_EQ(r.result, "caught:" + message);
    EXPECT_EQ(r.err.find("Vexa Library"), std::string::npos) << r.err;
    const std::size_t own = r.err.find("\n# VexaIOException :\n" + message + "\n\n");
    ASSERT_NE(own, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(own), "\n# VexaIOException :\n" + message + "\n\n");
    const std::size_t display = r.err.find("\n# VexaDisplayException :\n");
    EXPECT_LT(display, own) << r.err;
}

// ---- External program paths ---------------------------------------------------------------------

TEST(ProgramPaths, LocalProgramsAreFoundInTheCurrentDirectoryOnly) {
    ScratchDir dir;
    write_file(dir.sub("convert"), "#!/bin/sh\nexit 1\n");
    const ChildResult with = in_child([&] {
        if (chdir(dir.path().c_str())) return std::string("chdir failed");
        return std::string(vexa::imagemagick_path()) + "|" + vexa::graphicsmagick_path() + "|" + vexa::medcon_path();
    });
    EXPECT_EQ(with.result, "./convert|gm|medcon");

    ScratchDir other;
    write_file(other.sub("gm"), "");
    write_file(other.sub("medcon"), "");
    const ChildResult second = in_child([&] {
        if (chdir(other.path().c_str())) return std::string("chdir failed");
        return std::string(vexa::imagemagick_path()) + "|" + vexa::graphicsmagick_path() + "|" + vexa::medcon_path();
    });
    EXPECT_EQ(second.result, "convert|./gm|./medcon");
}

TEST(ProgramPaths, KeptAfterTheFirstCall) {
    ScratchDir dir;
    const ChildResult r = in_child([&] {
        if (chdir(dir.path().c_str())) return std::string("chdir failed");
        const char* first = vexa::imagemagick_path();
        const std::string before = first;
        write_file(dir.sub("convert"), "");  // appears after the first call: not looked for again
        const char* second = vexa::imagemagick_path();
        return before + "|" + second + "|" + (first == second ? "same" : "other");
    });
    EXPECT_EQ(r.result, "convert|convert|same");
}

TEST(ProgramPaths, AFifoUnderTheNameDoesNotBlock) {
    // Opening a FIFO for reading would wait for a writer; the probe does not.
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.sub("medcon").c_str(), 0600), 0);
    const ChildResult r = in_child([&] {
        if (chdir(dir.path().c_str())) return std::string("chdir failed");
        alarm(10);  // a blocking open would end the child instead of hanging the test
        return std::string(vexa::medcon_path());
    });
    EXPECT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(r.result, "./medcon");
}

// ---- Random file names --------------------------------------------------------------------------

TEST(FileNameRand, EightCharactersFromLettersAndDigits) {
    std::set<std::string> seen;
    bool lower = false, upper = false, digit = false;
    for (int i = 0; i < 200; ++i) {
        const std::string name = vexa::filenamerand();
        ASSERT_EQ(name.size(), 8u);
        for (char c : name) {
            ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << name;
            lower |= c >= 'a' && c <= 'z';
            upper |= c >= 'A' && c <= 'Z';
            digit |= c >= '0' && c <= '9';
        }
        seen.insert(name);
    }
    EXPECT_TRUE(lower && upper && digit);
    EXPECT_GT(seen.size(), 190u);
}

TEST(FileNameRand, FollowsTheGeneratorDrawByDraw) {
    // After the once-per-process seeding, each character takes two draws: the class, then the
    // character within it.
    vexa::srand();
    std::srand(20260);
    std::string expected;
    for (int k = 0; k < 8; ++k) {
        const int r = std::rand() % 3;
        const int s = std::rand();
        expected += r == 1 ? (char)('a' + s % 26) : r == 2 ? (char)('A' + s % 26) : (char)('0' + s % 10);
    }
    std::srand(20260);
    EXPECT_EQ(std::string(vexa::filenamerand()), expected);
}

TEST(FileNameRand, SeedsOnceTogetherWithSrand) {
    // A child that seeds through vexa::srand() first, then reseeds by hand: filenamerand must not
    // seed again (the first-time flag is shared), so its name follows the hand-made seed.
    const ChildResult a = in_child([] {
        vexa::srand();
        std::srand(7);
        return std::string(vexa::filenamerand());
    });
    const ChildResult b = in_child([] {
        vexa::srand();
        std::srand(7);
        return std::string(vexa::filenamerand());
    });
    EXPECT_EQ(a.result.size(), 8u);
    EXPECT_EQ(a.result, b.result);
    // And the other way round: once filenamerand has seeded, vexa::srand() does not reseed.
    const ChildResult c = in_child([] {
        vexa::filenamerand();
        std::srand(7);
        vexa::srand();
        return std::to_string(std::rand());
    });
    std::srand(7);
    EXPECT_EQ(c.result, std::to_string(std::rand()));
}

// ---- The temporary directory --------------------------------------------------------------------

TEST(TemporaryPath, TmpWhenWritableAndNoProbeFileRemains) {
    ScratchDir dir;
    const ChildResult r = temporary_path_in_child(dir.path().c_str(), nullptr);
    EXPECT_EQ(r.result, dir.path());
    EXPECT_TRUE(listing(dir.path()).empty()) << "the probe file remains";
}

TEST(TemporaryPath, TempWhenTmpIsUnset) {
    ScratchDir dir;
    const ChildResult r = temporary_path_in_child(nullptr, dir.path().c_str());
    EXPECT_EQ(r.result, dir.path());
    EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(TemporaryPath, SlashTmpWhenBothAreUnset) {
    EXPECT_EQ(temporary_path_in_child(nullptr, nullptr).result, "/tmp");
}

TEST(TemporaryPath, TempIsNotTriedWhenTmpIsSetButMissing) {
    ScratchDir dir;
    const std::string missing = dir.sub("missing");
    EXPECT_EQ(temporary_path_in_child(missing.c_str(), dir.path().c_str()).result, "/tmp");
    EXPECT_FALSE(exists(missing));
    EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(TemporaryPath, TmpThatCannotHoldFilesIsSkipped) {
    // A path under a regular file can be created by nobody, root included.
    ScratchDir dir;
    write_file(dir.sub("file"), "content");
    const std::string under_file = dir.sub("file/sub");
    EXPECT_EQ(temporary_path_in_child(under_file.c_str(), nullptr).result, "/tmp");
    EXPECT_EQ(read_file(dir.sub("file")), "content");
}

TEST(TemporaryPath, ReadOnlyTmpIsSkippedByAnUnprivilegedProcess) {
    // Permission bits do not stop root, so the child gives up its privileges first when it has
    // them; /tmp stays writable for everyone.
    ScratchDir dir;
    const std::string locked = dir.sub("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const ChildResult r = in_child([&] {
        if (geteuid() == 0) {
            const struct passwd* nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            if (setgid(gid) || setuid(uid)) return std::string("could not drop privileges");
        }
        if (access(locked.c_str(), W_OK) == 0) return std::string("still writable");
        set_environment(locked.c_str(), nullptr);
        if (chdir("/")) return std::string("chdir failed");
        return std::string(vexa::temporary_path());
    });
    EXPECT_EQ(r.result, "/tmp");
    EXPECT_TRUE(listing(locked).empty());
}

TEST(TemporaryPath, CurrentDirectoryComesLast) {
    // Every earlier candidate fails: the search goes on to the current directory, where the probe
    // is the bare name.
    ScratchDir dir;
    write_file(dir.sub("file"), "");
    const std::string bad = dir.sub("file/x");
    const std::string cwd = dir.sub("cwd");
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    const char* candidates[] = {bad.c_str(), "/nonexistent-vexa/a", "/nonexistent-vexa/b", ""};
    const ChildResult r = in_child([&] {
        if (chdir(cwd.c_str())) return std::string("chdir failed");
        char out[1024] = "untouched";
        detail::search_temporary_path(candidates, 4, "probe.tmp", out);
        return std::string("[") + out + "]";
    });
    EXPECT_EQ(r.result, "[]");
    EXPECT_TRUE(listing(cwd).empty());
}

TEST(TemporaryPath, NoWritableCandidateThrowsTheIOMessage) {
    ScratchDir dir;
    write_file(dir.sub("file"), "");
    const std::string bad = dir.sub("file/x");
    const char* candidates[] = {bad.c_str(), "/nonexistent-vexa/a"};
    ExceptionMode m(0);
    char out[1024] = "untouched";
    EXPECT_THROW_MSG(detail::search_temporary_path(candidates, 2, "probe.tmp", out), VexaIOException,
                     "vexa::temporary_path() : Unable to find a temporary path accessible for writing\n"
                     "you have to set the macro 'vexa_temporary_path' to a valid path where you have writing access "
                     ":\n#define vexa_temporary_path \"path\" (before including 'Vexa')");
    EXPECT_STREQ(out, "untouched");
}

TEST(TemporaryPath, ASecondCallDoesNotTouchTheFileSystem) {
    ScratchDir dir;
    const std::string tmp = dir.sub("t");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    const ChildResult r = in_child([&] {
        set_environment(tmp.c_str(), nullptr);
        const char* first = vexa::temporary_path();
        const std::string kept = first;
        // The directory goes away: a search would now fall back to /tmp.
        rmdir(tmp.c_str());
        const char* second = vexa::temporary_path();
        return kept + "|" + second + "|" + (first == second ? "same" : "other");
    });
    EXPECT_EQ(r.result, tmp + "|" + tmp + "|same");
}

TEST(TemporaryPath, APlantedSymbolicLinkIsNotFollowed) {
    // The probe name is predictable once the generator is seeded by hand: plant a link under it,
    // pointing at a file that must stay as it is, and at a path that must not come into being.
    ScratchDir dir;
    const std::string shared = dir.sub("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    write_file(dir.sub("target"), "precious");
    for (const std::string& target : {dir.sub("target"), dir.sub("created-through-link")}) {
        vexa::srand();
        std::srand(4242);
        const std::string probe = shared + "/" + vexa::filenamerand() + ".tmp";
        ASSERT_EQ(symlink(target.c_str(), probe.c_str()), 0);
        const ChildResult r = in_child([&] {
            std::srand(4242);  // the child inherits the seeded state; the search draws the same name
            set_environment(shared.c_str(), nullptr);
            return std::string(vexa::temporary_path());
        });
        EXPECT_EQ(r.result, "/tmp") << target;
        struct stat st;
        ASSERT_EQ(lstat(probe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link was replaced";
        unlink(probe.c_str());
    }
    EXPECT_EQ(read_file(dir.sub("target")), "precious");
    EXPECT_FALSE(exists(dir.sub("created-through-link")));
}

TEST(TemporaryPath, APlantedFileIsNotTruncated) {
    ScratchDir dir;
    vexa::srand();
    std::srand(99);
    const std::string probe = dir.path() + "/" + vexa::filenamerand() + ".tmp";
    write_file(probe, "keep me");
    const ChildResult r = in_child([&] {
        std::srand(99);
        set_environment(dir.path().c_str(), nullptr);
        return std::string(vexa::temporary_path());
    });
    EXPECT_EQ(r.result, "/tmp");
    EXPECT_EQ(read_file(probe), "keep me");
}

TEST(TemporaryPath, ADirectoryWhoseProbeNameWouldNotFitIsSkipped) {
    // The probe "dir/XXXXXXXX.tmp" must fit 1024 bytes with its terminating zero: a directory of
    // 1010 characters leaves exactly room (1010 + 1 + 12 = 1023), one of 1011 does not.
    ScratchDir dir;
    std::string deep = dir.path();
    while (deep.size() < 1011 - 101) {
        deep += "/" + std::string(100, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    std::string fits = deep + "/" + std::string(1010 - deep.size() - 1, 'f');
    std::string too_long = deep + "/" + std::string(1011 - deep.size() - 1, 'g');
    ASSERT_EQ(fits.size(), 1010u);
    ASSERT_EQ(too_long.size(), 1011u);
    ASSERT_EQ(mkdir(fits.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(too_long.c_str(), 0700), 0);
    EXPECT_EQ(temporary_path_in_child(fits.c_str(), nullptr).result, fits);
    EXPECT_EQ(temporary_path_in_child(too_long.c_str(), nullptr).result, "/tmp");
    EXPECT_TRUE(listing(fits).empty());
    EXPECT_TRUE(listing(too_long).empty());
}

TEST(TemporaryPath, ProbeDirectoryLeavesNothingBehind) {
    ScratchDir dir;
    EXPECT_TRUE(detail::probe_directory(dir.path().c_str(), "abcdefgh.tmp"));
    EXPECT_TRUE(listing(dir.path()).empty());
    EXPECT_FALSE(detail::probe_directory((dir.path() + "/none").c_str(), "abcdefgh.tmp"));
}
