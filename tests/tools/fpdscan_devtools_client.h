// A minimal client of Chromium's DevTools protocol over its WebSocket, for the page test of
// `fpdscan serve`: it evaluates script in the page and takes screenshots. Replies are found
// by their "id"; values are read out of the JSON text by key, which is enough for the
// strings and numbers these tests ask for.
#ifndef FPDSCAN_TESTS_TOOLS_FPDSCAN_DEVTOOLS_CLIENT_H
#define FPDSCAN_TESTS_TOOLS_FPDSCAN_DEVTOOLS_CLIENT_H

#include <memory>
#include <optional>
#include <string>

namespace testtools {

class DevToolsClient {
public:
    // Connects to ws://127.0.0.1:port<path>.
    DevToolsClient(unsigned short port, const std::string& path);
    ~DevToolsClient();
    bool Connected() const;

    // Sends a command with `params` (a JSON object text) and returns the reply's text.
    std::optional<std::string> Call(const std::string& method, const std::string& params);

    // The string value of a script expression in the page, or nullopt.
    std::optional<std::string> EvaluateString(const std::string& expression);

    // A PNG of the page, or an empty string.
    std::string Screenshot();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_nextId = 1;
};

// The string value of "key" in a JSON text (the first occurrence), with escapes decoded.
std::optional<std::string> JsonStringField(const std::string& json, const std::string& key);

std::string Base64Decode(const std::string& text);

}  // namespace testtools

#endif
