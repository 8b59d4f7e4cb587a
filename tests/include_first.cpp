// <vexa/Vexa> before the test frameworks and the standard headers.
#include <vexa/Vexa>

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#endif
#include <gtest/gtest.h>
#include <string>

#include "include_first.h"

unsigned int vexa_first_size() { return vexa_library::Vexa<float>(3, 2, 1, 1, 0.5f).size(); }
