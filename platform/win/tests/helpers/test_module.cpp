// A library for the module tests to load by its full path.
extern "C" __attribute__((visibility("default"))) int zt_test_answer() {
    return 42;
}
