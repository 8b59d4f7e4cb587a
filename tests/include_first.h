// Compiled as its own translation unit by test_include_order_first.cpp: <vexa/Vexa> first,
// then the test frameworks.
#ifndef VEXA_TESTS_INCLUDE_FIRST_H
#define VEXA_TESTS_INCLUDE_FIRST_H
unsigned int vexa_first_size();
#endif
