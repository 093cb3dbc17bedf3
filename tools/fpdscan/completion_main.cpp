// Writes fpdscan's bash completion script, made from the parser's option table, to the file
// named on the command line; the build runs it, so the completion cannot drift from the table.
#include <cstdio>

#include "cli_options.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string script = fpdcli::BashCompletionScript();
    const bool written = std::fputs(script.c_str(), out) >= 0;
    return std::fclose(out) == 0 && written ? 0 : 1;
}
