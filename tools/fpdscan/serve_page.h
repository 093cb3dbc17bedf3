// The page of `fpdscan serve`: HTML with its style, and its script served as /app.js, all
// built into the program so that the page works on a site without internet. The page takes
// everything from /events; it puts untrusted text into the document only as text nodes.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_PAGE_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_PAGE_H

#include <string>

namespace fpdcli {

const std::string& PageHtml();
const std::string& PageScript();

// The Content-Security-Policy of the page: nothing but its own script and connections.
const char* PagePolicy();

}  // namespace fpdcli

#endif
