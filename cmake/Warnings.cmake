# Warnings are errors for the project's own targets.
add_library(fpdscan_warnings INTERFACE)
target_compile_options(fpdscan_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror)
