// A library that the loader finds but cannot load, because a library it needs is not found.
extern "C" int AbsentDependencyValue();
extern "C" __attribute__((visibility("default"))) int NeedsAbsentDependencyValue() {
    return AbsentDependencyValue();
}
