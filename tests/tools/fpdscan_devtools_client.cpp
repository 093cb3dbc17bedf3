/*
 * Talks to a page over one WebSocket with blocking calls. Call sends a command and reads messages
 * until the reply with its id arrives; EvaluateString and Screenshot build on it and take one
 * string out of the reply with JsonStringField. Connection, write and read errors are kept in
 * error codes and reach the caller as Connected() being false, nullopt or an empty string. The
 * calls share the stream and the id counter, and each waits for its own reply before returning.
 */
#include "fpdscan_devtools_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>

namespace testtools {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct DevToolsClient::Impl {
    // Must stay declared before ws, which is built on it and has to be destroyed first.
    net::io_context io;
    websocket::stream<tcp::socket> ws{io};
    // Set only once both the TCP connection and the WebSocket handshake have succeeded; Call and
    // the destructor rely on it.
    bool connected = false;
};

DevToolsClient::DevToolsClient(unsigned short port, const std::string& path)
    : m_impl(std::make_unique<Impl>()) {
    beast::error_code ec;
    m_impl->ws.next_layer().connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port),
                                    ec);
    if (ec) return;
    // A screenshot arrives as one base64 text, a third larger than the PNG, so single messages of
    // up to 64 MiB are let through. A longer one makes the read fail.
    m_impl->ws.read_message_max(64 * 1024 * 1024);
    m_impl->ws.handshake("127.0.0.1:" + std::to_string(port), path, ec);
    m_impl->connected = !ec;
}

DevToolsClient::~DevToolsClient() {
    beast::error_code ignored;
    // The closing handshake needs an open WebSocket. Its error is dropped because a destructor has
    // nobody to report it to.
    if (m_impl->connected) m_impl->ws.close(websocket::close_code::normal, ignored);
}

bool DevToolsClient::Connected() const { return m_impl->connected; }

std::optional<std::string> DevToolsClient::Call(const std::string& method,
                                                const std::string& params) {
    if (!m_impl->connected) return std::nullopt;
    const int id = m_nextId++;
    const std::string text =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
    beast::error_code ec;
    m_impl->ws.text(true);
    m_impl->ws.write(net::buffer(text), ec);
    if (ec) return std::nullopt;
    // The comma belongs to the prefix: without it, id 1 would also match a reply that starts with
    // {"id":12.
    const std::string idField = "{\"id\":" + std::to_string(id) + ",";
    // Events come in between; the reply starts with its id.
    for (int i = 0; i < 1000; ++i) {
        beast::flat_buffer buffer;
        m_impl->ws.read(buffer, ec);
        if (ec) return std::nullopt;
        std::string reply = beast::buffers_to_string(buffer.data());
        // Searching backwards from position 0 can only match at the very start, so an id deeper in
        // an event is not taken for the reply.
        if (reply.rfind(idField, 0) == 0) return reply;
    }
    return std::nullopt;
}

std::optional<std::string> DevToolsClient::EvaluateString(const std::string& expression) {
    // Turns the script into a JSON string literal: a"b becomes "a\"b", and a line break becomes
    // the two characters \n, since JSON allows no raw line break in a string.
    std::string quoted = "\"";
    for (const char c : expression) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    quoted += '"';
    const auto reply =
        Call("Runtime.evaluate", "{\"expression\":" + quoted + ",\"returnByValue\":true}");
    if (!reply) return std::nullopt;
    // Only a string result has a quote after "value":, so an expression such as 1+1 gives nullopt.
    return JsonStringField(*reply, "value");
}

std::string DevToolsClient::Screenshot() {
    const auto reply = Call("Page.captureScreenshot", "{\"format\":\"png\"}");
    if (!reply) return "";
    const auto data = JsonStringField(*reply, "data");
    return data ? Base64Decode(*data) : "";
}

namespace {

// Writes one code point as one to four UTF-8 bytes, the lead byte telling the length and each
// later byte carrying six bits. For example 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::optional<std::string> JsonStringField(const std::string& json, const std::string& key) {
    // With both quotes and the colon in the marker, the key "data" matches neither "metadata": nor
    // a string value "data".
    const std::string marker = "\"" + key + "\":";
    auto at = json.find(marker);
    if (at == std::string::npos) return std::nullopt;
    at += marker.size();
    while (at < json.size() && json[at] == ' ') ++at;
    if (at >= json.size() || json[at] != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = at + 1; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a text that ends here is unterminated and
        // gives nullopt.
        if (++i >= json.size()) break;
        switch (json[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (i + 4 >= json.size()) return std::nullopt;
                std::uint32_t cp = std::stoul(json.substr(i + 1, 4), nullptr, 16);
                i += 4;
                // Here i is on the last hex digit of a high surrogate, so a second escape has its
                // backslash at i + 1 and its digits from i + 3.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < json.size() && json[i + 1] == '\\') {
                    const std::uint32_t low = std::stoul(json.substr(i + 3, 4), nullptr, 16);
                    // Joins the pair into one code point: D83D and DE00 give 0x10000 + 0xF400 +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                AppendUtf8(out, cp);
                break;
            }
            // An escaped quote, backslash or slash stands for itself.
            default: out += json[i];
        }
    }
    return std::nullopt;
}

std::string Base64Decode(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    // Number of bits read but not yet written out. Each character adds six and each output byte
    // takes eight: after "TW" there are twelve, so 'M' goes out and four remain.
    int count = 0;
    for (const char c : text) {
        const auto value = kAlphabet.find(c);
        // Skips padding and line breaks. The bits left over at the end are never written, so
        // "TQ==" gives just "M".
        if (value == std::string::npos) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace testtools
