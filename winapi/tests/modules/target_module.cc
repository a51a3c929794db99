// A library for the loader tests to find, load and call.
extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() { return 42; }
