// Compiled with -ffast-math by check_refusals.cmake: must stop at one #error.
#include <vexa/Vexa>

int main() { return 0; }
