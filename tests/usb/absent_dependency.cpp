// A library that the test loader never finds: its directory is on no search path.
extern "C" __attribute__((visibility("default"))) int AbsentDependencyValue() { return 1; }
