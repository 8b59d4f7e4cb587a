// Asks a question in the library's dialog and prints the answer: the index of the button
// picked with the mouse or the keyboard (Tab or the arrows move, Enter picks), or -1 for Escape
// or a closed window.
#include <cstdio>

#include <vexa/Vexa>

int main() {
    using namespace vexa_library;
    const char* answers[] = {"Yes", "No", "Later"};
    const int answer = vexa::dialog("Question", "Save the picture before leaving?", answers[0], answers[1], answers[2]);
    std::printf("answer: %d (%s)\n", answer, answer >= 0 ? answers[answer] : "none");
    return 0;
}
