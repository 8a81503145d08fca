// The executable that makes the tests' precompiled header (kv_test_pch in
// CMakeLists.txt); it does nothing.
int main() { return 0; }
