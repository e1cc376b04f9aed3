// The program of a floor's link check (CMakeLists.txt): the floor's library is linked whole
// into it, so every object of the floor must find its symbols in the floors below.
int main() { return 0; }
