// The program each engine floor is linked into on its own (see CMakeLists.txt): it only has to
// link, so that a call from the floor into a higher one is an undefined reference.
int main() { return 0; }
