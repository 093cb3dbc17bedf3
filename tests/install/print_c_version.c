/* Prints the version that the loaded libfpdscan-c reports, for scripts/version-test.sh. */
#include <fpdscan/fpdscan_c.h>
#include <stdio.h>

int main(void) {
    return puts(fpdscan_version()) < 0;
}
