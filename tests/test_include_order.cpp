// The library header compiles after the test frameworks and the standard headers (this file)
// and before them (include_first.cpp), and leaves no Xlib macro with an ordinary name behind.
#include <gtest/gtest.h>
#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#endif
#include <map>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "include_first.h"

#if defined(None) || defined(Bool) || defined(Status) || defined(True) || defined(False)
#error "Xlib macros leaked out of <vexa/Vexa>"
#endif

// Ordinary code may use the names Xlib takes as macros.
namespace {
enum class Choice { None, Bool, Status, True, False };
}

TEST(IncludeOrder, BothOrdersCompileAndWork) {
    EXPECT_EQ(vexa_first_size(), 6u);
    vexa_library::Vexa<unsigned char> img(2, 2, 1, 1, 3);
    EXPECT_EQ(img.size(), 4u);
    EXPECT_NE((int)Choice::None, (int)Choice::Bool);
}
