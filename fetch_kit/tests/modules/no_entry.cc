// A library named like the unpacker that lacks its entry point.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 7; }
