// HTTP heads byte for byte, what a received head does to the context, endpoints and the choice of a
// connection.
#include <memory>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zuv_client_pro/soap_envelope.h>
#include <zuv_client_pro/soap_error.h>
#include <zuv_client_pro/soap_http.h>
#include <zuv_client_pro/soap_memory.h>
#include <zuv_client_pro/soap_xml.h>

#include "support/failing_malloc.h"
#include "support/memory_wire.h"

namespace {

std::string text_of(const char *text)
{
    return text != nullptr ? text : "(null)";
}

// --- small pieces ---

TEST(tag_match, compares_without_case_up_to_a_quote_with_dash_and_star)
{
    struct match_case {
        const char *text, *pattern;
        bool matches;
    };
    static const match_case cases[] = {
        {"Content-Type", "content-type", true},
        {"Content_Type", "Content-Type", true},
        {"ContentType", "Content-Type", false},
        {"", "", true},
        {"", "*", true},
        {"", "-", false},
        {"a", "", false},
        {"http://h/", "http:*", true},
        {"http", "http:*", false},
        {"abc\"def", "abc", true},
        {"abc\"def", "abc*def", false},
        {"http://www.w3.org/2003/05/soap-envelope", "http://www.w3.org/*/soap-envelope", true},
        {"http://www.w3.org/soap-envelope", "http://www.w3.org/*/soap-envelope", false},
        {"xabababc", "*ababc", true},
        {"xabab", "*abc*", false},
        {"a.b", "*-*", true},
        {"[", "{", false}, // letters only: these two differ by the bit of the case
    };
    for (const match_case &c : cases)
        EXPECT_EQ(soap_tag_match(c.text, c.pattern) == 0, c.matches) << c.text << " against " << c.pattern;
}

TEST(tag_match, takes_quadratic_work_at_most)
{
    const std::string text(8000, 'a');
    std::string pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*a";
    EXPECT_NE(soap_tag_match(text.c_str(), (pattern + "*b").c_str()), 0);
}

TEST(attr_value, finds_items_of_lists)
{
    const std::string long_value(3000, 'v');
    struct value_case {
        std::string list;
        const char *key, *value; // null: no such item
    };
    const value_case cases[] = {
        {"multipart/related; boundary=\"x;y\"; start=z", "boundary", "x;y"},
        {"multipart/related; boundary=\"x\"; start=z", "start", "z"},
        {"multipart/related; boundary=x", "multipart/related", ""},
        {"gzip;q=1, deflate", "deflate", ""},
        {" \tgzip \t", "gzip", ""},
        {"a = b , c\t=\t\"d e\" x; f=g", "a", "b"},
        {"a = b , c\t=\t\"d e\" x; f=g", "c", "d e"},
        {"a = b , c\t=\t\"d e\" x; f=g", "f", "g"},
        {"realm=\"cut short", "realm", "cut short"},
        {"n=a%20b%4a%zz%4", "n", "a bJ%zz%4"},
        {"n=\"a%20b\"", "n", "a%20b"},
        {"na%6De=1", "name", "1"},
        {"a==b=;c", "a", "=b="},
        {"A=1;a=2", "a", "1"},
        {"a=1", "b", nullptr},
        {"", "b", nullptr},
        {"=v;;,,", "v", nullptr},
        {"k=" + long_value + ";l=1", "l", "1"},
        {long_value + "=1;l=2", "l", "2"},
    };
    memory_wire wire;
    for (const value_case &c : cases)
        EXPECT_EQ(text_of(soap_attr_value(&wire, c.list.c_str(), c.key)), text_of(c.value)) << c.list;
    EXPECT_EQ(std::string(soap_attr_value(&wire, ("k=" + long_value).c_str(), "k")).size(),
              SOAP_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(soap_attr_value(&wire, ("k=\"" + long_value).c_str(), "k")).size(),
              SOAP_TEXT_SIZE - 1);
    EXPECT_EQ(soap_attr_value(&wire, nullptr, "k"), nullptr);
}

TEST(parse_endpoint, splits_urls)
{
    struct url_case {
        const char *url, *host;
        int port;
        const char *path;
    };
    static const url_case cases[] = {
        {"http://host/a/b", "host", 80, "/a/b"},
        {"https://host/a", "host", 443, "/a"},
        {"HTTPS://host", "host", 443, "/"},
        {"http://host:8080/a:b/c", "host", 8080, "/a:b/c"},
        {"http://host:8080", "host", 8080, "/"},
        {"host:81/x", "host", 81, "/x"},
        {"host/x//y", "host", 80, "/x//y"},
        {"http://[::1]:8080/a", "::1", 8080, "/a"},
        {"http://[::1]/a", "::1", 80, "/a"},
        {"http://[::1", "::1", 80, "/"},
        {"httpg://host:1/x", "host", 1, "/x"},
        {"soap.udp://host:9/", "host", 9, "/"},
        {"http://host:x/y", "host", 0, "/y"},
        {"http://", "", 80, "/"},
        {"", "", 80, "/"},
    };
    memory_wire wire;
    for (const url_case &c : cases) {
        soap_parse_endpoint(&wire, c.url);
        EXPECT_STREQ(wire.endpoint, c.url);
        EXPECT_STREQ(wire.host, c.host) << c.url;
        EXPECT_EQ(wire.port, c.port) << c.url;
        EXPECT_STREQ(wire.path, c.path) << c.url;
    }
    soap_parse_endpoint(&wire, nullptr);
    EXPECT_STREQ(wire.endpoint, "");
    const std::string endless(5000, 'x');
    soap_parse_endpoint(&wire, ("http://" + endless + "/" + endless).c_str());
    EXPECT_EQ(std::string(wire.endpoint).size(), SOAP_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(wire.host).size(), SOAP_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(wire.path).size(), SOAP_TEXT_SIZE - 1);
    soap_parse_endpoint(&wire, "http://a:5/b");
    soap_parse_endpoint(&wire, wire.endpoint); // the target of a redirect stands there
    EXPECT_STREQ(wire.host, "a");
    EXPECT_STREQ(wire.endpoint, "http://a:5/b");
}

// --- lines ---

struct line_result {
    int error;
    std::string line;
};

line_result read_line(const std::string &bytes, std::size_t size, std::size_t piece = 65536)
{
    memory_wire wire;
    wire.receive(bytes);
    wire.piece = [piece](std::size_t) { return piece; };
    std::string text(size, '?');
    const int error = soap_recv_line(&wire, text.data(), size);
    EXPECT_NE(text.find('\0'), std::string::npos);
    return {error, text.c_str()};
}

TEST(recv_line, joins_folded_lines_and_keeps_their_blank)
{
    struct line_case {
        const char *bytes, *line;
    };
    static const line_case cases[] = {
        {"a: b\r\n\r\n", "a: b"}, {"a: b\n\n", "a: b"},    {"a:\r\n b\r\n\tc\r\n\r\n", "a: b\tc"},
        {"\r\n x", ""},           {"a\rbc\r\n\r\n", "ac"}, {"last\r\n", "last"},
        {"a\n \r\nb", "a "},
    };
    for (const line_case &c : cases) {
        for (const std::size_t piece : {65536U, 1U, 2U, 3U}) {
            const line_result read = read_line(c.bytes, 64, piece);
            EXPECT_EQ(read.error, SOAP_OK) << c.bytes;
            EXPECT_EQ(read.line, c.line) << c.bytes;
        }
    }
    EXPECT_EQ(read_line("no end", 64).error, SOAP_EOF);
    EXPECT_EQ(read_line("no line feed\r", 64).error, SOAP_EOF);
    EXPECT_EQ(read_line("", 64).error, SOAP_EOF);
}

TEST(recv_line, has_a_limit)
{
    const std::size_t size = 8192;
    const auto x = [](std::size_t count) { return std::string(count, 'x'); };
    EXPECT_EQ(read_line(x(8191) + "\r\n\r\n", size).line, x(8191));
    EXPECT_EQ(read_line(x(8192) + "\r\n\r\n", size).error, SOAP_HEADER_LINE);
    const line_result bare = read_line(x(8192) + "\n\r\n", size);
    EXPECT_EQ(bare.error, SOAP_OK);
    EXPECT_EQ(bare.line, x(8191));
    EXPECT_EQ(read_line(x(8193) + "\n", size).error, SOAP_HEADER_LINE);
    EXPECT_EQ(read_line(x(8000) + "\r\n " + x(180) + "\r\n\r\n", size).error, SOAP_OK);
    EXPECT_EQ(read_line(x(8000) + "\r\n " + x(190) + "\r\n\r\n", size).error, SOAP_HEADER_LINE);
}

// --- request heads ---

// A wire that writes a POST to http://host/path; each case changes what its rule is about.
struct request_wire : memory_wire {
    request_wire() : memory_wire(0, MODE_BUFFERED) { status = STATUS_POST; }
    ~request_wire() override { tls_connection = nullptr; }

    std::string head(const std::string &url, const char *soap_action, std::uint64_t count)
    {
        soap_parse_endpoint(this, url.c_str());
        action = soap_action;
        mode = (output_mode & ~(MODE_IO_MASK | MODE_DEFLATE)) | MODE_BUFFERED;
        result = http_write_request(this, endpoint, host, port, path, soap_action, count);
        soap_send_flush(this);
        return sent();
    }
    int result = 0;
};

struct request_case {
    const char *rule;
    void (*prepare)(request_wire &wire);
    const char *url;
    const char *action;
    const char *head;
};

constexpr char UNCHANGED[] = "POST /path HTTP/1.1\r\n"
                             "Host: host\r\n"
                             "User-Agent: zuv_client_pro/1.5.1\r\n"
                             "Content-Type: text/xml; charset=utf-8\r\n"
                             "Content-Length: 42\r\n"
                             "Connection: close\r\n"
                             "Accept-Encoding: deflate\r\n"
                             "SOAPAction: \"urn:a\"\r\n"
                             "\r\n";

const request_case REQUESTS[] = {
    {"plain", [](request_wire &) {}, "http://host/path", "urn:a", UNCHANGED},
    {"httpg", [](request_wire &) {}, "httpg://host/path", "urn:a", UNCHANGED},
    {"another scheme", [](request_wire &) {}, "ftp://host/path", "urn:a", ""},
    {"no scheme", [](request_wire &) {}, "host/path", "urn:a", ""},
    {"no path and no action, another port, kept, chunked, gzip, SOAP 1.2",
     [](request_wire &wire) {
         wire.keep_alive = 1;
         wire.output_mode = MODE_CHUNKED | MODE_DEFLATE;
         wire.soap_version = 2;
         wire.http_version = "1.0";
     },
     "http://host:8080", nullptr,
     "POST / HTTP/1.0\r\nHost: host:8080\r\nUser-Agent: zuv_client_pro/1.5.1\r\n"
     "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Encoding: gzip\r\nTransfer-Encoding: "
     "chunked\r\n"
     "Connection: keep-alive\r\nAccept-Encoding: deflate\r\n\r\n"},
    {"deflate, action of SOAP 1.2, credentials of both kinds",
     [](request_wire &wire) {
         wire.output_mode |= MODE_DEFLATE;
         wire.zlib_out = 1;
         wire.soap_version = 2;
         wire.auth_user = "Aladdin";
         wire.auth_password = "open sesame";
         wire.proxy_user = "p";
         wire.proxy_password = "";
     },
     "http://host/", "",
     "POST / HTTP/1.1\r\nHost: host\r\nUser-Agent: zuv_client_pro/1.5.1\r\n"
     "Content-Type: application/soap+xml; charset=utf-8; action=\"\"\r\nContent-Encoding: deflate\r\n"
     "Content-Length: 42\r\nConnection: close\r\nAccept-Encoding: deflate\r\n"
     "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nProxy-Authorization: Basic cDo=\r\nSOAPAction: "
     "\"\"\r\n\r\n"},
    {"GET", [](request_wire &wire) { wire.status = STATUS_GET; }, "http://host/path?q=1", "urn:a",
     "GET /path?q=1 HTTP/1.1\r\nHost: host\r\nUser-Agent: zuv_client_pro/1.5.1\r\nConnection: close\r\n"
     "Accept-Encoding: deflate\r\n\r\n"},
    {"CONNECT",
     [](request_wire &wire) {
         wire.status = STATUS_CONNECT;
         wire.keep_alive = 1;
         wire.proxy_host = "proxy";
     },
     "https://host/path", nullptr,
     "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\nUser-Agent: zuv_client_pro/1.5.1\r\nConnection: "
     "keep-alive\r\n"
     "Accept-Encoding: deflate\r\n\r\n"},
    {"a proxy gets the whole URL", [](request_wire &wire) { wire.proxy_host = "proxy"; },
     "http://[::1]:81/path", nullptr,
     "POST http://[::1]:81/path HTTP/1.1\r\nHost: [::1]:81\r\nUser-Agent: zuv_client_pro/1.5.1\r\n"
     "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 42\r\nConnection: close\r\n"
     "Accept-Encoding: deflate\r\n\r\n"},
    {"a file of its own type",
     [](request_wire &wire) {
         wire.status = STATUS_POST_FILE;
         wire.http_content = "image/png";
     },
     "http://host/path", nullptr,
     "POST /path HTTP/1.1\r\nHost: host\r\nUser-Agent: zuv_client_pro/1.5.1\r\nContent-Type: image/png\r\n"
     "Content-Length: 42\r\nConnection: close\r\nAccept-Encoding: deflate\r\n\r\n"},
    {"no line break gets through",
     [](request_wire &wire) { wire.auth_user = "u\n", wire.auth_password = "p"; }, "http://host/path\r\nX: y",
     "urn:a\r\nEvil: 1\r\n\r\nPOST / HTTP/1.1",
     "POST /pathX: y HTTP/1.1\r\nHost: host\r\nUser-Agent: zuv_client_pro/1.5.1\r\n"
     "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 42\r\nConnection: close\r\n"
     "Accept-Encoding: deflate\r\nAuthorization: Basic dQo6cA==\r\n"
     "SOAPAction: \"urn:aEvil: 1POST / HTTP/1.1\"\r\n\r\n"},
};

TEST(request_head, is_written_line_by_line)
{
    for (const request_case &c : REQUESTS) {
        request_wire wire;
        c.prepare(wire);
        EXPECT_EQ(wire.head(c.url, c.action, 42), c.head) << c.rule;
        EXPECT_EQ(wire.result, SOAP_OK) << c.rule;
    }
}

std::string line_of(const std::string &head, const std::string &key)
{
    const std::size_t at = head.find("\r\n" + key + ": ");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t start = at + key.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

TEST(request_head, names_the_host_by_the_connection_that_carries_it)
{
    struct host_case {
        const char *url;
        bool tls;
        const char *host;
    };
    static const host_case cases[] = {
        {"http://host/", false, "host"},
        {"http://host:443/", false, "host:443"},
        {"https://host/", true, "host"},
        {"https://host:80/", true, "host:80"},
        {"http://[fe80::1]:8080/", false, "[fe80::1]:8080"},
    };
    for (const host_case &c : cases) {
        request_wire wire;
        if (c.tls)
            wire.tls_connection = reinterpret_cast<ssl_st *>(&wire);
        EXPECT_EQ(line_of(wire.head(c.url, nullptr, 0), "Host"), c.host) << c.url;
    }
}

TEST(request_head, tells_the_type_of_the_body)
{
    struct type_case {
        const char *rule;
        std::uint32_t mode;
        std::int16_t version;
        std::string boundary, start;
        std::string type;
    };
    const std::string half(480, 'b');
    const type_case cases[] = {
        {"DIME", MODE_DIME, 1, "", "", "application/dime"},
        {"MIME", MODE_MIME, 1, "bb", "<s>",
         "multipart/related; charset=utf-8; boundary=\"bb\"; type=\"text/xml\"; start=\"<s>\""},
        {"DIME in MIME", MODE_MIME | MODE_DIME, 2, "bb", "",
         "multipart/related; charset=utf-8; boundary=\"bb\"; type=\"application/dime\""},
        {"MTOM", MODE_MIME | MODE_MTOM, 1, "bb", "<s>",
         "multipart/related; charset=utf-8; boundary=\"bb\"; type=\"application/xop+xml\"; start=\"<s>\"; "
         "start-info=\"text/xml\""},
        {"MTOM, SOAP 1.2", MODE_MIME | MODE_MTOM, 2, "bb", "<s>",
         "multipart/related; charset=utf-8; boundary=\"bb\"; type=\"application/xop+xml\"; start=\"<s>\"; "
         "start-info=\"application/soap+xml\""},
        {"too long a boundary", MODE_MIME | MODE_MTOM, 1, half, half, "application/xop+xml"},
    };
    for (const type_case &c : cases) {
        request_wire wire;
        wire.output_mode |= c.mode;
        wire.soap_version = c.version;
        wire.mime.boundary = c.boundary.empty() ? nullptr : soap_string_dup(&wire, c.boundary.c_str());
        wire.mime.start = c.start.empty() ? nullptr : soap_string_dup(&wire, c.start.c_str());
        EXPECT_EQ(line_of(wire.head("http://h/", nullptr, 1), "Content-Type"), c.type) << c.rule;
    }
}

TEST(request_head, has_limits)
{
    const auto x = [](std::size_t count) { return std::string(count, 'x'); };
    {
        request_wire wire;
        EXPECT_FALSE(wire.head("http://" + x(934), nullptr, 0).empty()); // 941 and 3 bytes
        EXPECT_EQ(wire.result, SOAP_OK);
        wire.sends.clear();
        EXPECT_EQ(wire.head("http://" + x(935), nullptr, 0), "");
        EXPECT_EQ(wire.result, SOAP_OUT_OF_MEMORY);
    }
    for (const std::size_t length : {1020U, 1021U, 5000U}) {
        request_wire wire;
        EXPECT_EQ(line_of(wire.head("http://h/", x(length).c_str(), 0), "SOAPAction"),
                  "\"" + (length == 1020 ? x(length) : "") + "\"");
    }
    for (const std::size_t length : {730U, 731U}) {
        request_wire wire;
        const std::string user = x(30);
        const std::string password = x(length);
        wire.auth_user = user.c_str();
        wire.auth_password = password.c_str();
        const std::string value = line_of(wire.head("http://h/", nullptr, 0), "Authorization");
        EXPECT_EQ(value.size(), length == 730 ? 6U + 1016U : 6U) << value;
    }
    for (const std::size_t length : {800U, 900U}) { // of an action in the type's line
        request_wire wire;
        wire.soap_version = 2;
        const std::string type = line_of(wire.head("http://h/", x(length).c_str(), 7), "Content-Type");
        EXPECT_EQ(type.find("action=") != std::string::npos, length == 800) << type;
    }
}

TEST(request_head, stops_at_the_first_failure_of_a_line)
{
    for (std::size_t lines = 0; lines < 9; ++lines) {
        request_wire wire;
        static std::size_t left;
        left = lines;
        wire.on_header_line = [](soap *, const char *, const char *) { return left-- == 0 ? 77 : 0; };
        wire.head("http://host/path", "urn:a", 1);
        EXPECT_EQ(wire.result, 77);
        EXPECT_EQ(wire.error, 77);
    }
}

// --- connecting ---

// Connections are socket pairs; a host whose name begins with "dead" refuses.
struct connecting_wire : memory_wire {
    explicit connecting_wire(std::uint32_t modes) : memory_wire(modes, modes | MODE_BUFFERED)
    {
        on_open = open_pair;
        on_poll = [](soap *ctx) { return static_cast<connecting_wire *>(ctx)->alive ? 0 : -1; };
    }
    ~connecting_wire() override
    {
        for (const int far_end : far_ends)
            close(far_end);
    }
    static int open_pair(soap *ctx, const char *endpoint, const char *host, int)
    {
        auto &wire = *static_cast<connecting_wire *>(ctx);
        wire.opened.push_back(endpoint);
        if (std::strncmp(host, "dead", 4) == 0)
            return soap_fault_sender(ctx, "refused", "connect", SOAP_TCP_ERROR), -1;
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        wire.far_ends.push_back(pair[1]);
        return pair[0];
    }
    // One call whose response was read to its end.
    int call(const char *endpoints)
    {
        soap_reset_call(this);
        const int result = soap_server_connect(this, endpoints, "urn:a");
        soap_send_flush(this);
        response_unfinished = false;
        return result;
    }
    std::vector<std::string> opened;
    std::vector<int> far_ends;
    bool alive = true;
};

TEST(connect, tries_a_list_until_an_endpoint_takes_the_connection)
{
    struct list_case {
        const char *endpoints;
        std::size_t tried;
        int result;
    };
    static const list_case cases[] = {
        {"http://one/", 1, 0},
        {"http://dead/", 1, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ http://two/", 2, 0},
        {"  http://dead1/  http://dead2/  ", 2, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ ", 2, 0},
    };
    for (const list_case &c : cases) {
        connecting_wire wire(0);
        EXPECT_EQ(wire.call(c.endpoints), c.result) << c.endpoints;
        EXPECT_EQ(wire.error, c.result);
        EXPECT_EQ(wire.opened.size(), c.tried) << c.endpoints;
        EXPECT_EQ(wire.sent().find("SOAPAction: \"urn:a\"\r\n") != std::string::npos, c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(wire.fault, nullptr); // of the dead ones nothing is left
        }
    }
    connecting_wire wire(0);
    wire.opened.clear();
    const std::string too_long = "http://one/" + std::string(950, 'x') + " http://two/";
    EXPECT_EQ(wire.call(too_long.c_str()),
              SOAP_OUT_OF_MEMORY); // no connection failure, so the list ends here
    EXPECT_EQ(wire.opened.size(), 1U);
}

TEST(connect, uses_a_kept_connection_only_where_it_may)
{
    struct reuse_case {
        const char *rule;
        std::uint32_t modes;
        void (*between)(connecting_wire &wire);
        const char *second;
        std::size_t opened;
    };
    static const auto nothing = [](connecting_wire &) {};
    static const reuse_case cases[] = {
        {"the same peer", MODE_KEEP_ALIVE, nothing, "http://host:1/other", 1},
        {"keeping was not asked for", 0, nothing, "http://host:1/", 2},
        {"another port", MODE_KEEP_ALIVE, nothing, "http://host:2/", 2},
        {"another host", MODE_KEEP_ALIVE, nothing, "http://other:1/", 2},
        {"TLS wanted", MODE_KEEP_ALIVE, nothing, "https://host:1/", 2},
        {"the peer is gone", MODE_KEEP_ALIVE, [](connecting_wire &wire) { wire.alive = false; },
         "http://host:1/", 2},
        {"a response was left unread", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) { wire.response_unfinished = true; }, "http://host:1/", 2},
        {"the socket was given up", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) {
             close(wire.socket);
             wire.socket_abandoned = true;
         },
         "http://host:1/", 2},
    };
    for (const reuse_case &c : cases) {
        connecting_wire wire(c.modes);
        ASSERT_EQ(wire.call("http://host:1/"), 0) << c.rule;
        c.between(wire);
        EXPECT_EQ(wire.call(c.second), 0) << c.rule;
        EXPECT_EQ(wire.opened.size(), c.opened) << c.rule;
        EXPECT_FALSE(wire.socket_abandoned) << c.rule;
        EXPECT_EQ(wire.keep_alive, c.modes != 0 ? 1 : 0) << c.rule;
    }
}

TEST(connect, sends_a_get_at_once_and_leaves_the_action_to_a_connect_hook)
{
    connecting_wire wire(0);
    EXPECT_EQ(soap_connect_one(&wire, STATUS_GET, "http://host/wsdl", nullptr), 0);
    EXPECT_EQ(wire.sent().rfind("GET /wsdl HTTP/1.1\r\n", 0), 0U);
    EXPECT_EQ(wire.sent().substr(wire.sent().size() - 4), "\r\n\r\n");

    wire.on_connect = [](soap *, const char *, const char *, int port) { return port == 5 ? 99 : 0; };
    wire.action = nullptr;
    EXPECT_EQ(soap_connect_one(&wire, STATUS_POST, "http://host/", "urn:b"), 0);
    EXPECT_EQ(wire.action, nullptr);
    EXPECT_EQ(soap_connect_one(&wire, STATUS_POST, "http://host:5/", "urn:b"), 99);
}

// --- responses ---

constexpr char OK_HEAD[] = "HTTP/1.1 200 OK\r\n";

struct read_wire : memory_wire {
    explicit read_wire(const std::string &bytes, std::uint32_t modes = 0, std::size_t piece_size = 65536)
        : memory_wire(modes, modes)
    {
        receive(bytes);
        piece = [piece_size](std::size_t) { return piece_size; };
        keep_alive = (modes & MODE_KEEP_ALIVE) != 0 ? 1 : 0;
        result = soap_receive_begin(this);
    }
    int result;
};

TEST(response_head, takes_each_header_over)
{
    struct header_case {
        const char *line;
        std::string (*field)(const soap &ctx);
        const char *value;
    };
    static const header_case cases[] = {
        {"Content-Type: text/xml", [](const soap &c) { return text_of(c.http_content); }, "text/xml"},
        {"content_type:text/xml  ", [](const soap &c) { return text_of(c.http_content); }, "text/xml"},
        {"Content-Type: a/b; action=\"urn:x\"", [](const soap &c) { return text_of(c.action); }, "urn:x"},
        {"Content-Type: text/xml;\r\n charset=x", [](const soap &c) { return text_of(c.http_content); },
         "text/xml; charset=x"},
        {"Content-Type: multipart/form-data; boundary=\"b b\"; start=\"<s>\"",
         [](const soap &c) { return text_of(c.mime.boundary) + text_of(c.mime.start); }, "b b<s>"},
        {"Content-Length: 12", [](const soap &c) { return std::to_string(c.content_length); }, "12"},
        {"Content-Encoding: deflate", [](const soap &c) { return std::to_string(c.zlib_in); }, "1"},
        {"Content-Encoding: GZIP", [](const soap &c) { return std::to_string(c.zlib_in); }, "2"},
        {"Content-Encoding: br", [](const soap &c) { return std::to_string(c.zlib_in); }, "0"},
        {"Accept-Encoding: deflate;q=0, *", [](const soap &c) { return std::to_string(c.zlib_out); }, "2"},
        {"Accept-Encoding: deflate, gzip;q=0.5", [](const soap &c) { return std::to_string(c.zlib_out); },
         "2"},
        {"Accept-Encoding: br, deflate", [](const soap &c) { return std::to_string(c.zlib_out); }, "1"},
        {"Accept-Encoding: br", [](const soap &c) { return std::to_string(c.zlib_out); }, "0"},
        {"WWW-Authenticate: Basic realm=\"my realm\"", [](const soap &c) { return text_of(c.auth_realm); },
         "my realm"},
        {"Proxy-Authenticate: Digest qop=\"auth\", realm=\"r\"",
         [](const soap &c) { return text_of(c.auth_realm); }, "r"},
        {"WWW-Authenticate: x", [](const soap &c) { return text_of(c.auth_realm); }, "(null)"},
        {"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
         [](const soap &c) { return text_of(c.auth_user) + "|" + text_of(c.auth_password); },
         "Aladdin|open sesame"},
        {"Authorization: Basic ****", [](const soap &c) { return text_of(c.auth_user); }, "(null)"},
        {"Authorization: Bearer abc", [](const soap &c) { return text_of(c.auth_user); }, "(null)"},
        {"SOAPAction: \"urn:a b\"", [](const soap &c) { return text_of(c.action); }, "urn:a b"},
        {"Location: http://other/", [](const soap &c) { return std::string(c.endpoint); }, "http://other/"},
        {"X-Forwarded-For: 1.2.3.4, 5.6.7.8", [](const soap &c) { return text_of(c.forwarded_for); },
         "1.2.3.4, 5.6.7.8"},
        {"Nonsense", [](const soap &c) { return text_of(c.http_content); }, "(null)"},
    };
    for (const header_case &c : cases) {
        memory_wire wire;
        wire.receive(std::string(OK_HEAD) + c.line + "\r\n\r\n");
        EXPECT_EQ(http_read_head(&wire), 0) << c.line;
        EXPECT_EQ(c.field(wire), c.value) << c.line;
        EXPECT_EQ(wire.status, 200);
    }
}

TEST(response_head, settles_the_framing_of_the_body)
{
    memory_wire wire;
    wire.receive(std::string(OK_HEAD) +
                 "Transfer-Encoding: chunked\r\nContent-Type: application/dime\r\n\r\n");
    EXPECT_EQ(http_read_head(&wire), 0);
    EXPECT_EQ(wire.input_mode & (MODE_IO_MASK | MODE_DIME | MODE_MIME), MODE_CHUNKED | MODE_DIME);
    wire.receive(std::string(OK_HEAD) +
                 "Transfer-Encoding: identity\r\nContent-Type: multipart/related\r\n\r\n");
    EXPECT_EQ(http_read_head(&wire), 0);
    EXPECT_EQ(wire.input_mode & (MODE_IO_MASK | MODE_MIME), MODE_MIME);
}

TEST(response_head, decides_by_the_status)
{
    struct status_case {
        const char *head; // behind "HTTP/1.1 "
        const char *body;
        int result;
        const char *text, *detail; // of the fault; null: none
    };
    static const status_case cases[] = {
        {"200 OK\r\nContent-Length: 4\r\n\r\n", "<a/>", 0, nullptr, nullptr},
        {"200\r\n\r\n", "<a/>", 0, nullptr, nullptr},
        {"202 Accepted\r\nContent-Length: 4\r\n\r\n", "<a/>", 0, nullptr, nullptr},
        {"400 Bad\r\nContent-Length: 4\r\n\r\n", "<a/>", 0, nullptr, nullptr},
        {"500 Oops\r\nContent-Length: 4\r\n\r\n", "<a/>", 0, nullptr, nullptr},
        {"500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n", "4\r\n<a/>\r\n0\r\n\r\n", 0, nullptr, nullptr},
        {"200 OK\r\nContent-Length: 0\r\n\r\n", "", SOAP_NO_DATA, nullptr, nullptr},
        {"202 Accepted\r\nContent-Length: 0\r\n\r\n", "", 202, "HTTP Error", "HTTP/1.1 202 Accepted"},
        {"204 No Content\r\n\r\n", "", 204, "HTTP Error", "HTTP/1.1 204 No Content"},
        {"401 Unauthorized\r\n\r\n", "never read", 401, "HTTP Error", "HTTP/1.1 401 Unauthorized"},
        {"500 Oops\r\nContent-Type: text/xml\r\n\r\n", "<a/>", 500, "HTTP Error", "HTTP/1.1 500 Oops"},
        {"302 Found\r\nContent-Length: 4\r\n\r\n", "gone", 302, "HTTP/1.1 302 Found", "gone"},
        {"404 Not Found\r\nContent-Length: 4\r\n\r\n", "nope and more", 404, "HTTP/1.1 404 Not Found",
         "nope"},
        {"503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nbus\r\n1\r\ny\r\n0\r\n\r\n", 503,
         "HTTP/1.1 503 Busy", "busy"},
        {"199 Odd\r\nContent-Length: 1\r\n\r\n", "x", 199, "HTTP/1.1 199 Odd", "x"},
        {"65735 Huge\r\n\r\n", "", 199, "HTTP Error", "HTTP/1.1 65735 Huge"}, // the number is kept to 16 bits
        {"404x Bad number\r\n\r\n", "", 405, nullptr, nullptr},               // so this is no response
    };
    for (const status_case &c : cases) {
        for (const std::size_t piece : {65536U, 1U}) {
            read_wire wire(std::string("HTTP/1.1 ") + c.head + c.body, MODE_KEEP_ALIVE, piece);
            EXPECT_EQ(wire.result, c.result) << c.head;
            EXPECT_EQ(wire.error, c.result) << c.head;
            if (c.text == nullptr)
                continue;
            EXPECT_EQ(text_of(*soap_fault_string_field(&wire)), c.text) << c.head;
            EXPECT_EQ(text_of(soap_fault_detail_value(&wire)), c.detail) << c.head;
            EXPECT_EQ(wire.keep_alive, 0) << c.head;
        }
    }
    read_wire redirect("HTTP/1.1 307 T\r\nLocation: https://elsewhere/x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(redirect.result, 307);
    EXPECT_STREQ(redirect.endpoint, "https://elsewhere/x");
    EXPECT_TRUE(redirect.sends.empty());
}

TEST(response_head, bounds_an_error_body)
{
    const std::string chunk = "10000\r\n" + std::string(65536, 'e') + "\r\n";
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += chunk;
    read_wire wire("HTTP/1.1 502 Bad\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
    EXPECT_EQ(wire.result, 502);
    EXPECT_EQ(text_of(soap_fault_detail_value(&wire)).size(), 1024U * 1024U);
    EXPECT_LT(wire.given, wire.incoming.size() - 1024U * 1024U);
    read_wire liar("HTTP/1.1 502 Bad\r\nContent-Length: 18446744073709551615\r\n\r\nshort");
    EXPECT_EQ(text_of(soap_fault_detail_value(&liar)), "short");
}

TEST(response_head, keeps_the_connection_by_version_and_consent)
{
    struct keep_case {
        const char *head;
        std::int16_t keep;
    };
    static const keep_case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 1},
        {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n", 1},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n", 0},
        {"HTTP/1.0 200 OK\r\n", 0},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n", 1},
        {"HTTP/2 200 OK\r\n", 0},
        {"HTTP/ 200\r\n", 0},
    };
    for (const keep_case &c : cases) {
        read_wire wire(std::string(c.head) + "Content-Length: 4\r\n\r\n<a/>", MODE_KEEP_ALIVE);
        EXPECT_EQ(wire.result, 0) << c.head;
        EXPECT_EQ(wire.keep_alive, c.keep) << c.head;
    }
    read_wire not_asked("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n<a/>");
    EXPECT_EQ(not_asked.keep_alive, 0);
}

TEST(response_head, drops_interim_heads_up_to_a_limit)
{
    const std::string interim = "HTTP/1.1 100 Continue\r\nContent-Length: 7\r\n\r\n";
    const std::string last = std::string(OK_HEAD) + "\r\n<a/>";
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += interim;
    read_wire one(interim + last);
    EXPECT_EQ(one.result, 0);
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.content_length, 0U);
    EXPECT_EQ(read_wire(hundred + last).result, 0);
    EXPECT_EQ(read_wire(hundred + interim + last).result, SOAP_HEADER_LINE);
}

TEST(response_head, has_limits)
{
    const auto lines = [](std::size_t count, std::size_t length) {
        std::string text = OK_HEAD;
        for (std::size_t i = 0; i < count; ++i)
            text += "X: " + std::string(length, 'x') + "\r\n";
        return text + "\r\n<a/>";
    };
    EXPECT_EQ(read_wire(lines(1024, 1)).result, 0);
    EXPECT_EQ(read_wire(lines(1025, 1)).result, SOAP_HEADER_LINE);
    EXPECT_EQ(read_wire(lines(140, 8000)).result, SOAP_HEADER_LINE);
    EXPECT_EQ(read_wire(lines(1, 8188)).result, 0);
    EXPECT_EQ(read_wire(lines(1, 8189)).result, SOAP_HEADER_LINE);
    EXPECT_EQ(read_wire("HTTP/1.1 200 " + std::string(2000, 'x') + "\r\n\r\n<a/>").result, 414);
    EXPECT_EQ(read_wire("HTTP/1.1 200").result, SOAP_EOF);
}

TEST(response_head, survives_any_bytes)
{
    std::mt19937 random(20260101);
    const std::string base =
        "HTTP/1.1 500 Oops\r\nContent-Type: multipart/related; boundary=\"b\"; start=\"<a>\"\r\n"
        "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n"
        "WWW-Authenticate: Basic realm=\"x\"\r\nAuthorization: Basic QQ==\r\n\r\n"
        "4\r\n<a/>\r\n0\r\n\r\n";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = base;
        for (std::size_t change = random() % 6; change != 0; --change)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        if (round % 3 == 0)
            bytes.resize(random() % bytes.size());
        read_wire wire(bytes, MODE_KEEP_ALIVE, 1 + random() % 60);
        EXPECT_EQ(wire.result, wire.error);
    }
}

TEST(response_head, survives_every_refused_allocation)
{
    const std::string bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"b\"; start=\"s\"; action=a\r\n"
        "WWW-Authenticate: Basic realm=\"r\"\r\nAuthorization: Basic QTpC\r\nSOAPAction: \"x\"\r\n"
        "X-Forwarded-For: y\r\n\r\n";
    std::unique_ptr<memory_wire> wire;
    int result = -2;
    const auto fresh = [&] {
        wire = std::make_unique<memory_wire>();
        wire->receive(bytes);
    };
    fresh();
    const std::size_t refusals = failing_malloc::at_each_allocation(
        failing_malloc::refuse::one, [&] { result = http_read_head(wire.get()); },
        [&](bool refused) {
            EXPECT_EQ(result, refused ? SOAP_OUT_OF_MEMORY : 0);
            fresh();
        });
    EXPECT_GT(refusals, 8U);
}

// --- requests ---

struct accepting_wire : memory_wire {
    accepting_wire() : memory_wire(0, MODE_BUFFERED) {}
    int request(const std::string &bytes)
    {
        sends.clear();
        receive(bytes);
        soap_reset_call(this);
        return soap_receive_begin(this);
    }
};

TEST(request, is_told_by_its_method)
{
    struct method_case {
        const char *head;
        int result;
        const char *endpoint;
    };
    static const method_case cases[] = {
        {"POST /a/HTTP/b HTTP/1.1\r\nHost: me:80\r\n", 0, "http://me:80/a/HTTP/b"},
        {"POST http://you/b HTTP/1.1\r\nHost: me\r\n", 0, "http://you/b"},
        {"POST /a HTTP/1.1\r\n", 0, "/a"},
        {"GET /a HTTP/1.1\r\nHost: me\r\n", SOAP_GET_METHOD, "http://me/a"},
        {"DELETE /a HTTP/1.1\r\n", 405, "/a"},
        {"BREW /a HTTP/1.1\r\n", 405, ""},
        {"POSTAGE /a HTTP/1.1\r\n", 405, ""},
    };
    for (const method_case &c : cases) {
        accepting_wire wire;
        EXPECT_EQ(wire.request(std::string(c.head) + "\r\n<a/>"), c.result) << c.head;
        EXPECT_STREQ(wire.endpoint, c.endpoint) << c.head;
    }
    accepting_wire wire;
    EXPECT_EQ(wire.request("POST /" + std::string(900, 'p') + " HTTP/1.1\r\nHost: " + std::string(2000, 'h') +
                           "\r\n\r\n<a/>"),
              0);
    EXPECT_EQ(std::string(wire.endpoint).size(), SOAP_TEXT_SIZE - 1);
}

TEST(request, of_options_or_head_is_answered_at_once)
{
    for (const char *method : {"OPTIONS", "HEAD"}) {
        accepting_wire wire;
        EXPECT_EQ(wire.request(std::string(method) + " / HTTP/1.1\r\nHost: me\r\n\r\n"), SOAP_STOP);
        EXPECT_EQ(wire.sent(),
                  "HTTP/1.1 200 OK\r\nServer: zuv_client_pro/1.5.1\r\n"
                  "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(wire.output_mode, MODE_BUFFERED);
    }
}

TEST(request, of_put_leads_to_one_more_head_and_not_to_any_number)
{
    accepting_wire wire;
    const std::string put = "PUT /a HTTP/1.1\r\n\r\n";
    EXPECT_EQ(wire.request(put + "POST /b HTTP/1.1\r\n\r\n<a/>"), SOAP_STOP);
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += put;
    EXPECT_EQ(wire.request(many), SOAP_PUT_METHOD);
}

TEST(request, that_waits_for_leave_gets_it)
{
    accepting_wire wire;
    const std::string head = "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Type: text/xml\r\n\r\n<a/>";
    EXPECT_EQ(wire.request(head), 0);
    EXPECT_EQ(wire.sent(), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_STREQ(wire.http_content, "text/xml");
    EXPECT_EQ(wire.read_all(), "<a/>");
    wire.send_limit = 0;
    EXPECT_EQ(wire.request(head), -1);
    read_wire response("HTTP/1.1 200 OK\r\nExpect: 100-continue\r\n\r\n<a/>");
    EXPECT_EQ(response.result, 0);
    EXPECT_TRUE(response.sends.empty()); // a client gives no leave
}

TEST(request, of_http_1_0_gets_no_chunks)
{
    accepting_wire wire;
    wire.output_mode = MODE_CHUNKED;
    wire.receive("POST / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(http_read_head(&wire), 0);
    EXPECT_EQ(wire.output_mode & MODE_IO_MASK, MODE_STORE);
}

TEST(request, informative_result_of_a_header_waits_for_the_end_of_the_head)
{
    accepting_wire wire;
    wire.on_parse_header = [](soap *ctx, const char *key, const char *value) {
        return std::strcmp(key, "X") == 0 ? static_cast<int>(SOAP_FORM) : http_parse_header(ctx, key, value);
    };
    wire.on_form = [](soap *ctx) { return std::strcmp(ctx->http_content, "form") == 0 ? 0 : 1; };
    EXPECT_EQ(wire.request("POST / HTTP/1.1\r\nX: 1\r\nContent-Type: form\r\n\r\na=b"), SOAP_STOP);
}

// --- response heads out ---

TEST(response_out, names_the_status)
{
    struct response_case {
        const char *rule;
        void (*prepare)(memory_wire &wire);
        int status;
        std::uint64_t count;
        const char *lines; // ahead of "Server"
    };
    static const auto server = [](memory_wire &wire) { wire.socket = 1000000; };
    static const response_case cases[] = {
        {"HTTP status", server, 404, 5, "HTTP/1.1 404 Not Found\r\n"},
        {"unknown HTTP status", server, 299, 5, "HTTP/1.1 299 \r\n"},
        {"challenge", server, 401, 5,
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zuv Web Service\"\r\n"},
        {"own realm", [](memory_wire &wire) { server(wire), wire.auth_realm = "mine"; }, 401, 5,
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"mine\"\r\n"},
        {"redirect", [](memory_wire &wire) { server(wire), soap_parse_endpoint(&wire, "http://x/"); }, 303, 5,
         "HTTP/1.1 303 See Other\r\nLocation: http://x/\r\n"},
        {"304 has no target", server, 304, 5, "HTTP/1.1 304 Not Modified\r\n"},
        {"success", server, 0, 5, "HTTP/1.1 200 OK\r\n"},
        {"success, nothing to say", server, 0, 0, "HTTP/1.1 202 ACCEPTED\r\n"},
        {"success, chunked", [](memory_wire &wire) { server(wire), wire.output_mode = MODE_CHUNKED; }, 0, 0,
         "HTTP/1.1 200 OK\r\n"},
        {"no socket at all", [](memory_wire &) {}, 0, 5, "Status: 200 OK\r\n"},
        {"engine error", server, SOAP_SYNTAX_ERROR, 5, "HTTP/1.1 500 Internal Server Error\r\n"},
        {"method", server, SOAP_HTTP_METHOD, 5, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"method, GET", server, SOAP_GET_METHOD, 5, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"SOAP 1.2, sender", [](memory_wire &wire) { server(wire), wire.soap_version = 2; },
         SOAP_SYNTAX_ERROR, 5, "HTTP/1.1 400 Bad Request\r\n"},
        {"SOAP 1.2, receiver",
         [](memory_wire &wire) {
             server(wire), wire.soap_version = 2;
             soap_fault_receiver(&wire, "t", nullptr, SOAP_FATAL_ERROR);
         },
         SOAP_FATAL_ERROR, 5, "HTTP/1.1 500 Internal Server Error\r\n"},
    };
    for (const response_case &c : cases) {
        memory_wire wire(0, MODE_BUFFERED);
        c.prepare(wire);
        wire.mode = MODE_BUFFERED;
        EXPECT_EQ(http_write_response(&wire, c.status, c.count), 0) << c.rule;
        wire.socket = -1;
        soap_send_flush(&wire);
        const std::string sent = wire.sent();
        EXPECT_EQ(sent.substr(0, sent.find("Server: ")), c.lines) << c.rule;
        EXPECT_EQ(line_of(sent, "Server"), "zuv_client_pro/1.5.1");
        EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");
    }
    memory_wire wire(0, MODE_BUFFERED);
    wire.http_version = "1.1.1";
    EXPECT_EQ(http_write_response(&wire, 200, 0), SOAP_OUT_OF_MEMORY);
}

TEST(response_out, tells_html_and_files)
{
    memory_wire wire(0, MODE_BUFFERED);
    wire.mode = MODE_BUFFERED;
    EXPECT_EQ(http_write_response(&wire, STATUS_HTML, 1), 0);
    wire.http_content = "image/png";
    EXPECT_EQ(http_write_response(&wire, STATUS_FILE, 1), 0);
    soap_send_flush(&wire);
    const std::string sent = wire.sent();
    EXPECT_EQ(line_of(sent, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(sent.find("Content-Type: image/png\r\n"), std::string::npos);
}

TEST(reason, has_every_phrase_once)
{
    EXPECT_STREQ(http_reason(200), "OK");
    EXPECT_STREQ(http_reason(307), "Temporary Redirect");
    EXPECT_STREQ(http_reason(416), "Requested range not satisfiable");
    EXPECT_STREQ(http_reason(306), "");
    EXPECT_STREQ(http_reason(0), "");
    int known = 0;
    for (int status = 0; status < 1000; ++status)
        known += *http_reason(status) != '\0';
    EXPECT_EQ(known, 7 + 7 + 18 + 6);
}

} // namespace
