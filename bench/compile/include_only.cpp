// The public header and nothing else.
#include <vexa/Vexa>

int main() { return 0; }
