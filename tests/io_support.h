// Helpers of the tests that work with files and processes (the file tests, the banner's path
// tests): a scratch directory, whole-file reading and writing, running a body in a child process,
// running ImageMagick's convert (without a shell) and reading its pixel listing, and Pillow's
// decoding of a file in the same form, running a program under /usr/bin/time -v for its peak
// memory.
#ifndef VEXA_TESTS_IO_SUPPORT_H
#define VEXA_TESTS_IO_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace io_test {

// Removes a directory tree without following symbolic links.
inline void remove_tree(const std::string& path) {
    nftw(
        path.c_str(), [](const char* name, const struct stat*, int, struct FTW*) { return ::remove(name); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A fresh directory under /tmp, removed with its contents at the end of the test.
class ScratchDir {
  public:
    ScratchDir() {
        char name[] = "/tmp/vexa-test.XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~ScratchDir() {
        if (!path_.empty()) {
            chmod(path_.c_str(), 0700);
            remove_tree(path_);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string sub(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Everything a child reported: its result, what it wrote to standard error, and its exit status.
struct ChildResult {
    std::string result;
    std::string err;
    int status = -1;
};

// Reads a descriptor to its end.
inline std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) text.append(buffer, (std::size_t)n);
        else if (n == 0 || errno != EINTR) break;
    }
    return text;
}

// Runs body in a child process (fork) in reporting mode 0, so that what it changes of the process
// (first results kept for its life, privileges, limits, the environment) stays there; its returned
// string and its standard error come back to the parent. A library exception escaping body is
// returned as "throw:" + message.
inline ChildResult in_child(const std::function<std::string()>& body) {
    int out[2], err[2];
    ChildResult r;
    if (pipe(out)) return r;
    if (pipe(err)) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        dup2(err[1], 2);
        vexa_library::vexa::exception_mode() = 0;
        std::string result;
        try {
            result = body();
        } catch (const vexa_library::VexaException& e) {
            result = std::string("throw:") + e.message;
        }
        std::fflush(stderr);
        const char* p = result.data();
        std::size_t left = result.size();
        while (left) {
            const ssize_t n = ::write(out[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= (std::size_t)n;
        }
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    // The results and messages are far below a pipe's capacity, so reading one after the other
    // cannot leave the child blocked.
    r.result = read_all(out[0]);
    r.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = status;
    return r;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a directory other than . and ..
inline std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (const struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
}

// Where ImageMagick's convert is, or "" when it is not installed.
inline std::string convert_program() {
    for (const char* p : {"/usr/bin/convert", "/usr/local/bin/convert"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// In a forked child: replaces it with the program args[0] and these arguments (no shell), or
// ends it with status 127 when that cannot run.
[[noreturn]] inline void exec_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs a program with these arguments (no shell) and returns its standard output; status gets
// its exit status (-1 when it could not run).
inline std::string run(const std::vector<std::string>& args, int& status) {
    int out[2];
    status = -1;
    if (pipe(out)) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        close(out[0]);
        exec_program(args);
    }
    close(out[1]);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
        if (n > 0) text.append(buffer, (std::size_t)n);
        else if (n == 0 || errno != EINTR) break;
    }
    close(out[0]);
    int s = 0;
    waitpid(pid, &s, 0);
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return text;
}

// Runs convert with these arguments; true when it succeeded.
inline bool convert(const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<std::string> all = {convert_program()};
    all.insert(all.end(), args.begin(), args.end());
    int status = 0;
    const std::string text = run(all, status);
    if (output) *output = text;
    return status == 0;
}

// ImageMagick's pixel listing (convert FILE -depth D txt:-): the size, the maximum value, and
// per pixel in storage order the numbers in its first parentheses (grey as three equal values,
// alpha last).
struct Listing {
    unsigned int width = 0, height = 0, maxval = 0;
    std::string space;
    std::vector<std::vector<double>> pixels;
};

inline bool parse_listing(const std::string& text, Listing& l) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    char space[64] = "";
    if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %u,%u,%u,%63s", &l.width, &l.height, &l.maxval,
                    space) != 4)
        return false;
    l.space = space;
    l.pixels.assign((std::size_t)l.width * l.height, {});
    while (std::getline(in, line)) {
        unsigned int x = 0, y = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%u,%u: (%n", &x, &y, &used) != 2 || !used) return false;
        if (x >= l.width || y >= l.height) return false;
        std::vector<double>& values = l.pixels[(std::size_t)y * l.width + x];
        const char* p = line.c_str() + used;
        while (*p && *p != ')') {
            char* end = nullptr;
            values.push_back(std::strtod(p, &end));
            if (end == p) return false;
            p = end;
            while (*p == ',' || *p == ' ') ++p;
        }
    }
    return true;
}

// Compares an image with a pixel listing: grey channels against the first number, alpha against
// the last. scale multiplies the listing's values (1/65535 for PFM floats).
template <typename T>
::testing::AssertionResult matches_listing(const vexa_library::Vexa<T>& img, const Listing& l, double tolerance,
                                           double scale = 1) {
    if (img.width != l.width || img.height != l.height)
        return ::testing::AssertionFailure()
               << "size " << img.width << "x" << img.height << " vs " << l.width << "x" << l.height;
    double worst = 0;
    for (unsigned int y = 0; y < img.height; ++y)
        for (unsigned int x = 0; x < img.width; ++x) {
            const std::vector<double>& v = l.pixels[(std::size_t)y * l.width + x];
            for (unsigned int k = 0; k < img.dim; ++k) {
                const bool alpha = (img.dim == 2 && k == 1) || (img.dim == 4 && k == 3);
                const std::size_t index = alpha ? v.size() - 1 : img.dim <= 2 ? 0 : k;
                if (index >= v.size()) return ::testing::AssertionFailure() << "listing too short at " << x << "," << y;
                const double d = std::fabs((double)img(x, y, 0, k) - v[index] * scale);
                if (d > worst) worst = d;
                if (d > tolerance)
                    return ::testing::AssertionFailure()
                           << "at (" << x << "," << y << "," << k << "): " << (double)img(x, y, 0, k) << " vs "
                           << v[index] * scale;
            }
        }
    return ::testing::AssertionSuccess() << "largest difference " << worst;
}

// ImageMagick's listing of a file at this depth (8 or 16).
inline Listing listing_of(const std::string& file, unsigned int depth) {
    Listing l;
    std::string text;
    EXPECT_TRUE(convert({file, "-depth", std::to_string(depth), "txt:-"}, &text)) << file;
    EXPECT_TRUE(parse_listing(text, l)) << text.substr(0, 200);
    return l;
}

// The Python that has Pillow (Debian's python3-pil goes with Debian's python3), or "".
inline std::string pillow_python() {
    static const std::string found = [] {
        const std::string python = "/usr/bin/python3";
        if (access(python.c_str(), X_OK) != 0) return std::string();
        int status = -1;
        run({python, "-c", "import PIL.Image"}, status);
        return status == 0 ? python : std::string();
    }();
    return found;
}

// Pillow's decoding of a file as a listing in ImageMagick's form: grey as three equal values
// (palette and bilevel files expanded to RGB, or RGBA when the palette has transparency), alpha
// last. False when Pillow refuses the file; *mode gets Pillow's mode.
inline bool pillow_listing(const std::string& file, Listing& l, std::string* mode = nullptr) {
    static const char* const script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]); im.load(); m = im.mode\n"
        "im = im.convert('RGBA' if m in ('RGBA', 'LA', 'PA') or 'transparency' in im.info else 'RGB')\n"
        "w, h = im.size; out = ['# ImageMagick pixel enumeration: %d,%d,255,%s' % (w, h, m)]\n"
        "px = im.load()\n"
        "for y in range(h):\n"
        "    for x in range(w):\n"
        "        out.append('%d,%d: (%s)' % (x, y, ','.join(str(v) for v in px[x, y])))\n"
        "print('\\n'.join(out))\n";
    int status = -1;
    const std::string text = run({pillow_python(), "-c", script, file}, status);
    if (status != 0 || !parse_listing(text, l)) return false;
    if (mode) *mode = l.space;
    return true;
}

// What /usr/bin/time -v measured of a program and what the program printed.
struct Measured {
    std::string out;           // its standard output
    long peak_kilobytes = -1;  // "Maximum resident set size (kbytes)"
    double seconds = -1;       // "Elapsed (wall clock) time"
    int status = -1;           // the program's exit status (-1 when it could not run)
};

// Where GNU time is, or "" when it is not installed (Debian package time).
inline std::string time_program() { return access("/usr/bin/time", X_OK) == 0 ? "/usr/bin/time" : ""; }

// Runs a program (no shell) under /usr/bin/time -v with one more environment variable (NAME=VALUE)
// and reads its peak resident size and its time from time's report. The program is started by
// time, a small process of its own, so its peak is its own and not that of the test that forked.
inline Measured run_measured(const std::vector<std::string>& args, const std::string& variable) {
    Measured m;
    int out[2], err[2];
    if (pipe(out)) return m;
    if (pipe(err)) {
        close(out[0]);
        close(out[1]);
        return m;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        putenv(const_cast<char*>(variable.c_str()));
        std::vector<std::string> all = {time_program(), "-v"};
        all.insert(all.end(), args.begin(), args.end());
        exec_program(all);
    }
    close(out[1]);
    close(err[1]);
    // The program prints one line and time a short report: both far below a pipe's capacity.
    m.out = read_all(out[0]);
    const std::string report = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    int s = 0;
    waitpid(pid, &s, 0);
    m.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.rfind(": ");
        if (colon == std::string::npos) continue;
        const std::string value = line.substr(colon + 2);
        if (line.find("Maximum resident set size (kbytes)") != std::string::npos)
            m.peak_kilobytes = std::atol(value.c_str());
        if (line.find("Elapsed (wall clock) time") != std::string::npos) {
            // [h:]mm:ss.ss
            double total = 0;
            std::size_t start = 0;
            for (;;) {
                const std::size_t next = value.find(':', start);
                total = total * 60 + std::atof(value.substr(start, next - start).c_str());
                if (next == std::string::npos) break;
                start = next + 1;
            }
            m.seconds = total;
        }
    }
    return m;
}

// A fixture of the file tests: silent (reporting mode 0), with a scratch directory.
class FileTest : public QuietTest {
  protected:
    ScratchDir dir_;
    std::string at(const std::string& name) const { return dir_.sub(name); }
};

// Little-endian bytes of a 16- or 32-bit value, as the files of several formats hold them.
inline std::string le16(unsigned int v) { return std::string{(char)v, (char)(v >> 8)}; }
inline std::string le32(unsigned int v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// ImageMagick's plasma picture (seed 5) with an alpha ramp, w x h at `depth` bits, written to
// `file` (a PNG name): the source of the variants that the file tests have ImageMagick write.
inline bool write_plasma(const std::string& file, unsigned int w, unsigned int h, unsigned int depth) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    return convert({"-size", size, "-seed", "5", "plasma:", "(", "-size", size, "gradient:", ")", "-alpha", "off",
                    "-compose", "CopyOpacity", "-composite", "-depth", std::to_string(depth),
                    (depth > 8 ? "png64:" : "png32:") + file});
}

// Has ImageMagick write `source` with `options` (between the source and the output) as
// `output`, a file name in `dir` with an optional format prefix ("png8:a.png", "b.tif"). Returns
// the file's path, or "" when convert failed.
inline std::string magick_variant(const ScratchDir& dir, const std::string& source,
                                  const std::vector<std::string>& options, const std::string& output) {
    const std::string prefix = output.substr(0, output.find(':') + 1), name = dir.sub(output.substr(prefix.size()));
    std::vector<std::string> args = {source};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(prefix + name);
    return convert(args) ? name : "";
}

}  // namespace io_test

#endif
