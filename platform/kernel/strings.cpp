// The KERNEL string calls. lstrcmp and lstrcmpi compare as the C library does, which is what the
// program relies on (equal or not); Windows' own collation order is never observed.
#include "kernel/kernel.h"

#include <cstring>
#include <strings.h>

extern "C" {

int lstrlen(const char* string) {
    return string ? static_cast<int>(std::strlen(string)) : 0;
}
char* lstrcpy(char* destination, const char* source) {
    return std::strcpy(destination, source);
}
char* lstrcat(char* destination, const char* source) {
    return std::strcat(destination, source);
}
int lstrcmp(const char* a, const char* b) {
    return std::strcmp(a, b);
}
int lstrcmpi(const char* a, const char* b) {
    return strcasecmp(a, b);
}

} // extern "C"
