// Holds the tests' JSON output to the published schemas (tools/fpdscan/schema) through
// tests/schema/check_json.py, which needs python3 and python3-jsonschema; a missing one fails
// the check with the Debian package to install.
#ifndef FPDSCAN_TESTS_SUPPORT_JSON_SCHEMA_CHECK_H
#define FPDSCAN_TESTS_SUPPORT_JSON_SCHEMA_CHECK_H

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

enum class JsonText {
    Lines,  // JSON lines, each with its "schema" member
    Array,  // one JSON array of records (--json-array)
    Mixed,  // stderr: text lines and JSON lines, only lines starting with '{' are checked
};

// Success when every JSON value of `text` is valid under the schema it names. `expect` lists
// schema names ("record", "summary", ...) of which one value each must be there.
::testing::AssertionResult ValidJson(const std::string& text, JsonText form = JsonText::Lines,
                                     const std::string& expect = "");

}  // namespace testsupport

#endif
