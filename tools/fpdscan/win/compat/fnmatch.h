// Shell-style pattern matching for Windows, whose C runtime has none: '*', '?', bracket
// sets ("[abc]", "[a-z]", "[!x]") and backslash escapes, over bytes; flags must be 0.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_FNMATCH_H
#define FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_FNMATCH_H

#if !defined(_WIN32)
#error "win/compat is for Windows builds only"
#endif

#define FNM_NOMATCH 1

// 0 when `text` matches `pattern`, FNM_NOMATCH otherwise.
int fnmatch(const char* pattern, const char* text, int flags);

#endif
