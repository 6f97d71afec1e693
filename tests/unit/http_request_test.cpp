// http_request_test.cpp - request heads byte for byte, endpoints, and the choice of a connection.
//
// Elsewhere: response heads (http_response_test.cpp), the accepting side (http_service_test.cpp).
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/memory_wire.h"
#include "support/testing.h"

namespace {

TEST(parse_endpoint, splits_urls)
{
    static const struct {
        const char *url, *host;
        int port;
        const char *path;
    } cases[] = {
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
        {"/x", "", 80, "/x"},
        {"", "", 80, "/"},
    };
    memory_wire wire;
    char text[64]; // changed in place
    for (const auto &c : cases) {
        std::strcpy(text, c.url);
        for (const char *const time : {"first", "again"}) { // it is remembered then
            soap_parse_endpoint(&wire, text);
            EXPECT_STREQ(wire.endpoint, c.url) << time;
            EXPECT_STREQ(wire.host, c.host) << c.url << " " << time;
            EXPECT_EQ(wire.port, c.port) << c.url << " " << time;
            EXPECT_STREQ(wire.path, c.path) << c.url << " " << time;
        }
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
    void go_through_proxy()
    {
        proxy_host = "proxy";
        proxy_user = "p";
        proxy_password = "";
    }
    int result = 0;
};

struct request_case {
    const char *rule;
    void (*prepare)(request_wire &wire);
    const char *url;
    const char *action;
    std::string head;
};

const std::string AGENT = "User-Agent: zuv_client_pro/1.5.1\r\n", CLOSE = "Connection: close\r\n",
                  XML = "Content-Type: text/xml; charset=utf-8\r\n", LENGTH = "Content-Length: 42\r\n",
                  ACCEPT = "Accept-Encoding: deflate\r\n", HOST = "Host: host\r\n" + AGENT,
                  UNCHANGED = "POST /path HTTP/1.1\r\n" + HOST + XML + LENGTH + CLOSE + ACCEPT +
                              "SOAPAction: \"urn:a\"\r\n\r\n";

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
     "POST / HTTP/1.0\r\nHost: host:8080\r\n" + AGENT +
         "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Encoding: gzip\r\nTransfer-Encoding: "
         "chunked\r\nConnection: keep-alive\r\n" +
         ACCEPT + "\r\n"},
    {"deflate, action of SOAP 1.2, credentials of both kinds",
     [](request_wire &wire) {
         wire.output_mode |= MODE_DEFLATE;
         wire.zlib_out = 1;
         wire.soap_version = 2;
         wire.auth_user = "Aladdin";
         wire.auth_password = "open sesame";
         wire.proxy_user = "p"; // for no proxy, so for nobody
         wire.proxy_password = "";
     },
     "http://host/", "",
     "POST / HTTP/1.1\r\n" + HOST +
         "Content-Type: application/soap+xml; charset=utf-8; action=\"\"\r\nContent-Encoding: deflate\r\n" +
         LENGTH + CLOSE + ACCEPT +
         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nSOAPAction: \"\"\r\n\r\n"},
    {"GET", [](request_wire &wire) { wire.status = STATUS_GET; }, "http://host/path?q=1", "urn:a",
     "GET /path?q=1 HTTP/1.1\r\n" + HOST + CLOSE + ACCEPT + "\r\n"},
    {"CONNECT",
     [](request_wire &wire) {
         wire.status = STATUS_CONNECT;
         wire.keep_alive = 1;
         wire.go_through_proxy();
         wire.auth_user = wire.auth_password = "s"; // the service's
     },
     "https://host/path", nullptr,
     "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n" + AGENT + "Connection: keep-alive\r\n" + ACCEPT +
         "Proxy-Authorization: Basic cDo=\r\n\r\n"},
    {"CONNECT as formerly",
     [](request_wire &wire) {
         wire.status = STATUS_CONNECT;
         wire.go_through_proxy();
         wire.auth_user = wire.auth_password = "s";
         wire.legacy = LEGACY_TUNNEL_CREDENTIALS;
     },
     "https://host/path", nullptr,
     "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n" + AGENT + CLOSE + ACCEPT +
         "Authorization: Basic czpz\r\nProxy-Authorization: Basic cDo=\r\n\r\n"},
    {"CONNECT to an address",
     [](request_wire &wire) {
         wire.status = STATUS_CONNECT;
         wire.proxy_host = "proxy";
     },
     "https://[::1]/path", nullptr,
     "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n" + AGENT + CLOSE + ACCEPT + "\r\n"},
    {"a proxy gets the whole URL", [](request_wire &wire) { wire.go_through_proxy(); },
     "http://[::1]:81/path", nullptr,
     "POST http://[::1]:81/path HTTP/1.1\r\nHost: [::1]:81\r\n" + AGENT + XML + LENGTH + CLOSE + ACCEPT +
         "Proxy-Authorization: Basic cDo=\r\n\r\n"},
    {"within a tunnel", [](request_wire &wire) { wire.go_through_proxy(); }, "https://host/path", nullptr,
     "POST https://host/path HTTP/1.1\r\nHost: host:443\r\n" + AGENT + XML + LENGTH + CLOSE + ACCEPT +
         "\r\n"}, // TLS of a transport of the host's own
    {"a file of its own type",
     [](request_wire &wire) {
         wire.status = STATUS_POST_FILE;
         wire.http_content = "image/png";
     },
     "http://host/path", nullptr,
     "POST /path HTTP/1.1\r\n" + HOST + "Content-Type: image/png\r\n" + LENGTH + CLOSE + ACCEPT + "\r\n"},
    {"no line break gets through",
     [](request_wire &wire) { wire.auth_user = "u\n", wire.auth_password = "p"; }, "http://host/path\r\nX: y",
     "urn:a\r\nEvil: 1\r\n\r\nPOST / HTTP/1.1",
     "POST /pathX: y HTTP/1.1\r\n" + HOST + XML + LENGTH + CLOSE + ACCEPT +
         "Authorization: Basic dQo6cA==\r\nSOAPAction: \"urn:aEvil: 1POST / HTTP/1.1\"\r\n\r\n"},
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

// What is remembered of the last head serves as long as nothing that it is made from has changed.
TEST(request_head, shows_each_change_after_one_that_is_remembered)
{
    static char version[] = "1.1";
    const std::string endless = "http://" + std::string(1000, 'x');
    const struct {
        const char *rule;
        void (*change)(request_wire &wire);
        const char *url = "http://host/path", *action = "urn:a";
        std::uint64_t count = 42;
    } cases[] = {
        {"host", [](request_wire &) {}, "http://hosT/path"},
        {"port", [](request_wire &) {}, "http://host:81/path"},
        {"path", [](request_wire &) {}, "http://host/path/"},
        {"scheme without a head", [](request_wire &) {}, "ftp://host/path"},
        {"too long a URL", [](request_wire &) {}, endless.c_str()},
        {"action", [](request_wire &) {}, "http://host/path", "urn:b"},
        {"empty action", [](request_wire &) {}, "http://host/path", ""},
        {"no action", [](request_wire &) {}, "http://host/path", nullptr},
        {"length", [](request_wire &) {}, "http://host/path", "urn:a", 1234567},
        {"no body", [](request_wire &) {}, "http://host/path", "urn:a", 0},
        {"method", [](request_wire &w) { w.status = STATUS_GET; }},
        {"file", [](request_wire &w) { w.status = STATUS_POST_FILE, w.http_content = "image/png"; }},
        {"version of HTTP, in place", [](request_wire &) { version[2] = '0'; }},
        {"version of SOAP", [](request_wire &w) { w.soap_version = 2; }},
        {"version of SOAP, no body", [](request_wire &w) { w.soap_version = 2; }, "http://host/path", "", 0},
        {"connection", [](request_wire &w) { w.keep_alive = 1; }},
        {"TLS", [](request_wire &w) { w.tls_connection = reinterpret_cast<ssl_st *>(&w); }},
        {"chunks", [](request_wire &w) { w.output_mode |= MODE_CHUNKED; }},
        {"gzip", [](request_wire &w) { w.output_mode |= MODE_DEFLATE; }},
        {"deflate", [](request_wire &w) { w.output_mode |= MODE_DEFLATE, w.zlib_out = 1; }},
        {"DIME", [](request_wire &w) { w.output_mode |= MODE_DIME; }},
        {"MIME", [](request_wire &w) { w.output_mode |= MODE_MIME, w.mime.boundary = version; }},
        {"MTOM", [](request_wire &w) { w.output_mode |= MODE_MTOM; }},
        {"credentials", [](request_wire &w) { w.auth_user = "u", w.auth_password = "p"; }},
        {"HTTP proxy", [](request_wire &w) { w.proxy_host = "proxy"; }},
        {"HTTP proxy with credentials", [](request_wire &w) { w.go_through_proxy(); }},
        {"lines of the host's",
         [](request_wire &w) { w.on_header_line = [](soap *, const char *, const char *) { return 0; }; }},
    };
    for (const auto &c : cases) {
        const auto head = [&](request_wire &wire, bool changed) {
            wire.sends.clear();
            if (changed)
                c.change(wire);
            std::string text =
                changed ? wire.head(c.url, c.action, c.count) : wire.head("http://host/path", "urn:a", 42);
            return text + (wire.result == SOAP_OK ? "" : "refused");
        };
        request_wire plain, remembering, changed;
        for (request_wire *const wire : {&plain, &remembering, &changed})
            wire->http_version = version;
        version[2] = '1';
        const std::string base = head(plain, false);
        EXPECT_EQ(base, head(remembering, false)) << c.rule;
        ASSERT_NE(nullptr, remembering.head_memory);
        EXPECT_EQ(base, head(remembering, false)) << c.rule << ": the same again";
        const std::string shown = head(changed, true);
        EXPECT_NE(base, shown) << c.rule;
        EXPECT_EQ(shown, head(remembering, true)) << c.rule;
        EXPECT_EQ(shown, head(remembering, true)) << c.rule << ": the changed one again";
    }
}

TEST(request_head, with_credentials_is_not_remembered)
{
    request_wire wire;
    const auto remembers = [&wire](std::string_view text) {
        const void *const memory = wire.head_memory;
        return memmem(memory, malloc_usable_size(wire.head_memory), text.data(), text.size()) != nullptr;
    };
    wire.auth_user = "Aladdin";
    wire.auth_password = "open sesame";
    wire.head("http://host/path", "urn:a", 42);
    EXPECT_FALSE(remembers("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
    wire.auth_user = wire.auth_password = nullptr;
    wire.head("http://host/path", "urn:a", 42);
    EXPECT_TRUE(remembers("SOAPAction: \"urn:a\""));
}

TEST(request_head, names_the_host_by_the_connection_that_carries_it)
{
    static const struct {
        const char *url;
        bool tls;
        const char *host;
    } cases[] = {
        {"http://host/", false, "host"},
        {"http://host:443/", false, "host:443"},
        {"https://host/", true, "host"},
        {"https://host:80/", true, "host:80"},
        {"http://[fe80::1]:8080/", false, "[fe80::1]:8080"},
        {"http://[fe80::1]/", false, "[fe80::1]"},
        {"https://[fe80::1]/", true, "[fe80::1]"},
    };
    for (const auto &c : cases) {
        request_wire wire;
        if (c.tls)
            wire.tls_connection = reinterpret_cast<ssl_st *>(&wire);
        EXPECT_EQ(line_of(wire.head(c.url, nullptr, 0), "Host"), c.host) << c.url;
    }
}

TEST(request_head, tells_the_type_of_the_body)
{
    const std::string half(480, 'b');
    const struct {
        const char *rule;
        std::uint32_t mode;
        std::int16_t version;
        std::string boundary, start;
        std::string type;
    } cases[] = {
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
    for (const auto &c : cases) {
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
    char proxy_name[16] = "proxy";
    bool alive = true;
};

TEST(connect, tries_a_list_until_an_endpoint_takes_the_connection)
{
    static const struct {
        const char *endpoints;
        std::size_t tried;
        int result;
    } cases[] = {
        {"http://one/", 1, 0},
        {"http://dead/", 1, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ http://two/", 2, 0},
        {"  http://dead1/  http://dead2/  ", 2, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ ", 2, 0},
    };
    for (const auto &c : cases) {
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
    static const auto nothing = [](connecting_wire &) {};
    static const struct {
        const char *rule;
        std::uint32_t modes;
        void (*between)(connecting_wire &wire);
        const char *second;
        std::size_t opened;
        const char *proxy = nullptr;
    } cases[] = {
        {"the same peer", MODE_KEEP_ALIVE, nothing, "http://host:1/other", 1},
        {"keeping was not asked for", 0, nothing, "http://host:1/", 2},
        {"another port", MODE_KEEP_ALIVE, nothing, "http://host:2/", 2},
        {"another host", MODE_KEEP_ALIVE, nothing, "http://other:1/", 2},
        {"TLS wanted", MODE_KEEP_ALIVE, nothing, "https://host:1/", 2},
        {"TLS wanted, and there by a bit only", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) { wire.output_mode |= MODE_TLS; }, "https://host:1/", 2},
        {"datagrams wanted", MODE_KEEP_ALIVE, nothing, "soap.udp://host:1/", 2},
        {"a call elsewhere failed in between", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) {
             wire.on_connect = [](soap *, const char *, const char *, int) { return 99; };
             EXPECT_EQ(wire.call("http://other:1/"), 99);
             wire.on_connect = nullptr;
         },
         "http://other:1/", 2},
        {"an HTTP proxy from now on", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) { wire.proxy_host = wire.proxy_name; }, "http://host:1/", 2},
        {"the same, as formerly", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) {
             wire.proxy_host = wire.proxy_name;
             wire.proxy_user = wire.proxy_password = "p";
             wire.legacy = LEGACY_ANY_ROUTE;
         },
         "http://host:1/", 1},
        {"the same HTTP proxy", MODE_KEEP_ALIVE, nothing, "http://host:1/", 1, "one"},
        {"another port of it", MODE_KEEP_ALIVE, [](connecting_wire &wire) { wire.proxy_port = 3128; },
         "http://host:1/", 2, "one"},
        {"another one in the same text", MODE_KEEP_ALIVE,
         [](connecting_wire &wire) { std::strcpy(wire.proxy_name, "two"); }, "http://host:1/", 2, "one"},
        {"no HTTP proxy any more", MODE_KEEP_ALIVE, [](connecting_wire &wire) { wire.proxy_host = nullptr; },
         "http://host:1/", 2, "one"},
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
    for (const auto &c : cases) {
        connecting_wire wire(c.modes);
        if (c.proxy != nullptr)
            wire.proxy_host = std::strcpy(wire.proxy_name, c.proxy);
        ASSERT_EQ(wire.call("http://host:1/"), 0) << c.rule;
        c.between(wire);
        wire.sends.clear();
        EXPECT_EQ(wire.call(c.second), 0) << c.rule;
        EXPECT_EQ(wire.opened.size(), c.opened) << c.rule;
        EXPECT_FALSE(wire.socket_abandoned) << c.rule;
        EXPECT_EQ(wire.keep_alive, c.modes != 0 ? 1 : 0) << c.rule;
        EXPECT_EQ(wire.sent().find("Proxy-Authorization"), std::string::npos) << c.rule;
    }
}

TEST(connect, gives_nobody_what_has_no_address)
{
    for (const char *endpoint : {static_cast<const char *>(nullptr), ""}) {
        connecting_wire wire(MODE_KEEP_ALIVE);
        ASSERT_EQ(wire.call("http://host:1/"), 0);
        EXPECT_NE(wire.socket, -1);
        EXPECT_EQ(soap_connect_one(&wire, STATUS_POST, endpoint, nullptr), 0);
        EXPECT_EQ(wire.socket, -1) << "so that it goes to send_fd";
        EXPECT_EQ(wire.opened.size(), 1U);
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

} // namespace
