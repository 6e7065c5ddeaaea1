// A shared object without the ordinal table, which LoadLibrary must refuse.
extern "C" int NotATable() {
    return 1;
}
