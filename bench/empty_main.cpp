// The floor that process start-up sets: a program that does nothing, built
// and linked as dirdown is (same compiler, flags and C library).
int main() { return 0; }
