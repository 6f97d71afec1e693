// http_request_test.cpp - request heads byte for byte, endpoints, and the choice of a connection. Elsewhere:
// response heads (http_response_test.cpp), the accepting side (http_service_test.cpp).
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/memory_wire.h"
#include "support/testing.h"

namespace {

TEST(parse_endpoint, splits_urls)
{
    static const std::tuple<const char *, const char *, int, const char *> cases[] = {
        {"http://host/a/b", "host", 80, "/a/b"},
        {"https://host/a", "host", 443, "/a"},
        {"HTTPS://host", "host", 443, "/"},
        {"http://host:8080/a:b/c", "host", 8080, "/a:b/c"},
        {"http://host:8080", "host", 8080, "/"},
        {"host:81/x", "host", 81, "/x"},
        {"host/x//y", "host", 80, "/x//y"},
        {"http://[::1]:8080/a", "::1", 8080, "/a"},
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
    for (const auto &[url, host, port, path] : cases) {
        std::strcpy(text, url);
        for (const char *const time : {"first", "again"}) { // it is remembered then
            SCOPED_TRACE(std::string(url) + " " + time);
            soap_parse_endpoint(&wire, text);
            EXPECT_STREQ(wire.endpoint, url);
            EXPECT_STREQ(wire.host, host);
            EXPECT_EQ(wire.port, port);
            EXPECT_STREQ(wire.path, path);
        }
    }
    soap_parse_endpoint(&wire, nullptr);
    EXPECT_STREQ(wire.endpoint, "");
    const std::string endless(5000, 'x');
    soap_parse_endpoint(&wire, ("http://" + endless + "/" + endless).c_str());
    for (const std::string &part : {text_of(wire.endpoint), text_of(wire.host), text_of(wire.path)})
        EXPECT_EQ(part.size(), SOAP_TEXT_SIZE - 1);
    soap_parse_endpoint(&wire, "http://a:5/b");
    soap_parse_endpoint(&wire, wire.endpoint); // where the target of a redirect is
    EXPECT_STREQ(wire.host, "a");
    EXPECT_STREQ(wire.endpoint, "http://a:5/b");
}

struct request_wire : memory_wire {
    request_wire() : memory_wire(0, MODE_BUFFERED)
    {
        status = STATUS_POST;
        http_version = std::strcpy(version, "1.1");
    }
    ~request_wire() override { tls_connection = nullptr; }

    std::string head(const std::string &url, const char *soap_action, std::uint64_t count)
    {
        sends.clear();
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
    void open_tunnel()
    {
        status = STATUS_CONNECT;
        go_through_proxy();
        auth_user = auth_password = "s"; // the service's
    }
    void begin_tls() { tls_connection = reinterpret_cast<ssl_st *>(this); }
    void send_parts(std::uint32_t modes, const std::string &boundary, const char *start)
    {
        output_mode |= modes;
        mime.boundary = soap_string_dup(this, boundary.c_str());
        mime.start = soap_string_dup(this, start);
    }
    char version[4];
    int result = 0;
};

const std::string AGENT = "User-Agent: zuv_client_pro/1.5.1\r\n", CLOSE = "Connection: close\r\n",
                  XML = "Content-Type: text/xml; charset=utf-8\r\n", LENGTH = "Content-Length: 42\r\n",
                  ACCEPT = "Accept-Encoding: deflate\r\n", HOST = "Host: host\r\n" + AGENT,
                  ACTION = "SOAPAction: \"urn:a\"\r\n\r\n", XML_12 = "application/soap+xml; charset=utf-8",
                  PROXY = "Proxy-Authorization: Basic cDo=\r\n",
                  PLAIN = "POST /path HTTP/1.1\r\n" + HOST + XML + LENGTH + CLOSE + ACCEPT + ACTION;

std::string with(const std::string &part, const std::string &other, std::string head = PLAIN)
{
    return head.replace(head.find(part), part.size(), other);
}

std::string with_type(const std::string &type)
{
    return with("text/xml; charset=utf-8", type);
}

std::string with_host(const std::string &host)
{
    return with("Host: host", "Host: " + host);
}

constexpr char MULTIPART[] = "multipart/related; charset=utf-8; boundary=\"bb\"; type=\"",
               XOP[] = "application/xop+xml\"; start=\"<s>\"; start-info=\"";
const std::string HALF(480, 'b'), ENDLESS = "http://" + std::string(1000, 'x');

const struct {
    const char *rule;
    void (*change)(request_wire &w);
    std::string head; // empty: none is written
    const char *url = "http://host/path", *action = "urn:a";
    std::uint64_t count = 42;
    int result = SOAP_OK;
} HEADS[] = {
    {"plain", [](request_wire &) {}, PLAIN},
    {"httpg", [](request_wire &) {}, PLAIN, "httpg://host/path"},
    {"another scheme", [](request_wire &) {}, "", "ftp://host/path"},
    {"no scheme", [](request_wire &) {}, "", "host/path"},
    {"too long a URL", [](request_wire &) {}, "", ENDLESS.c_str(), "urn:a", 42, SOAP_OUT_OF_MEMORY},
    {"host", [](request_wire &) {}, with_host("hosT"), "http://hosT/path"},
    {"path", [](request_wire &) {}, with("/path", "/path/"), "http://host/path/"},
    {"no path", [](request_wire &) {}, with("/path", "/"), "http://host"},
    {"port", [](request_wire &) {}, with_host("host:443"), "http://host:443/path"},
    {"IPv6", [](request_wire &) {}, with_host("[fe80::1]"), "http://[fe80::1]/path"},
    {"IPv6, port", [](request_wire &) {}, with_host("[fe80::1]:8080"), "http://[fe80::1]:8080/path"},
    {"TLS", [](request_wire &w) { w.begin_tls(); }, PLAIN, "https://host/path"},
    {"TLS, IPv6", [](request_wire &w) { w.begin_tls(); }, with_host("[fe80::1]"), "https://[fe80::1]/path"},
    {"TLS on the port of http", [](request_wire &w) { w.begin_tls(); }, with_host("host:80")},
    {"action", [](request_wire &) {}, with("urn:a", "urn:b"), "http://host/path", "urn:b"},
    {"empty action", [](request_wire &) {}, with("urn:a", ""), "http://host/path", ""},
    {"no action", [](request_wire &) {}, with(ACTION, "\r\n"), "http://host/path", nullptr},
    {"length", [](request_wire &) {}, with("42", "1234567"), "http://host/path", "urn:a", 1234567},
    {"no body", [](request_wire &) {}, with("42", "0"), "http://host/path", "urn:a", 0},
    {"no body, SOAP 1.2", [](request_wire &w) { w.soap_version = 2; },
     with("42", "0", with_type("text/xml; charset=utf-8; action=\"urn:a\"")), "http://host/path", "urn:a", 0},
    {"version of HTTP, in place", [](request_wire &w) { w.version[2] = '0'; }, with("1.1", "1.0")},
    {"SOAP 1.2", [](request_wire &w) { w.soap_version = 2; }, with_type(XML_12 + "; action=\"urn:a\"")},
    {"SOAP 1.2, no action", [](request_wire &w) { w.soap_version = 2; },
     with(ACTION, "\r\n", with_type(XML_12)), "http://host/path", nullptr},
    {"kept", [](request_wire &w) { w.keep_alive = 1; }, with("close", "keep-alive")},
    {"chunks", [](request_wire &w) { w.output_mode |= MODE_CHUNKED; },
     with(LENGTH, "Transfer-Encoding: chunked\r\n")},
    {"gzip", [](request_wire &w) { w.output_mode |= MODE_DEFLATE; },
     with(LENGTH, "Content-Encoding: gzip\r\n" + LENGTH)},
    {"deflate", [](request_wire &w) { w.output_mode |= MODE_DEFLATE, w.zlib_out = 1; },
     with(LENGTH, "Content-Encoding: deflate\r\n" + LENGTH)},
    {"DIME", [](request_wire &w) { w.output_mode |= MODE_DIME; }, with_type("application/dime")},
    {"MIME", [](request_wire &w) { w.send_parts(MODE_MIME, "bb", "<s>"); },
     with_type(MULTIPART + std::string("text/xml\"; start=\"<s>\""))},
    {"DIME in MIME", [](request_wire &w) { w.send_parts(MODE_MIME | MODE_DIME, "bb", nullptr); },
     with_type(MULTIPART + std::string("application/dime\""))},
    {"MTOM", [](request_wire &w) { w.send_parts(MODE_MIME | MODE_MTOM, "bb", "<s>"); },
     with_type(MULTIPART + std::string(XOP) + "text/xml\"")},
    {"MTOM, SOAP 1.2",
     [](request_wire &w) { w.send_parts(MODE_MIME | MODE_MTOM, "bb", "<s>"), w.soap_version = 2; },
     with_type(MULTIPART + std::string(XOP) + "application/soap+xml\"; action=\"urn:a\"")},
    {"too long a boundary", [](request_wire &w) { w.send_parts(MODE_MIME | MODE_MTOM, HALF, HALF.c_str()); },
     with_type("application/xop+xml")},
    {"a file of its own type",
     [](request_wire &w) { w.status = STATUS_POST_FILE, w.http_content = "image/png"; },
     with(ACTION, "\r\n", with_type("image/png")), "http://host/path", nullptr},
    {"GET", [](request_wire &w) { w.status = STATUS_GET; },
     "GET /path?q=1 HTTP/1.1\r\n" + HOST + CLOSE + ACCEPT + "\r\n", "http://host/path?q=1"},
    {"CONNECT", [](request_wire &w) { w.open_tunnel(), w.keep_alive = 1; },
     "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n" + AGENT + "Connection: keep-alive\r\n" + ACCEPT +
         PROXY + "\r\n",
     "https://host/path", nullptr},
    {"CONNECT as formerly", [](request_wire &w) { w.open_tunnel(), w.legacy = LEGACY_TUNNEL_CREDENTIALS; },
     "CONNECT host:443 HTTP/1.1\r\nHost: host:443\r\n" + AGENT + CLOSE + ACCEPT +
         "Authorization: Basic czpz\r\n" + PROXY + "\r\n",
     "https://host/path", nullptr},
    {"CONNECT to an address", [](request_wire &w) { w.status = STATUS_CONNECT, w.proxy_host = "proxy"; },
     "CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n" + AGENT + CLOSE + ACCEPT + "\r\n",
     "https://[::1]/path", nullptr},
    {"a proxy gets the whole URL", [](request_wire &w) { w.proxy_host = "proxy"; },
     with("/path", "http://host/path")},
    {"and credentials of its own", [](request_wire &w) { w.go_through_proxy(); },
     with("/path", "http://host/path", with("SOAPAction", PROXY + "SOAPAction"))},
    {"within a tunnel of the host's own transport", [](request_wire &w) { w.go_through_proxy(); },
     with("/path", "https://host/path", with_host("host:443")), "https://host/path"},
    {"credentials, those for a proxy that there isn't",
     [](request_wire &w) {
         w.go_through_proxy(), w.proxy_host = nullptr;
         w.auth_user = "Aladdin", w.auth_password = "open sesame";
     },
     with("SOAPAction", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\nSOAPAction")},
    {"no line break gets through", [](request_wire &w) { w.auth_user = "u\n", w.auth_password = "p"; },
     with("SOAPAction: \"urn:a", "Authorization: Basic dQo6cA==\r\nSOAPAction: \"urn:aEvil: 1POST / HTTP/1.1",
          with("/path", "/pathX: y")),
     "http://host/path\r\nX: y", "urn:a\r\nEvil: 1\r\n\r\nPOST / HTTP/1.1"},
    {"lines of the host's own",
     [](request_wire &w) { w.on_header_line = [](soap *, const char *, const char *) { return 0; }; }, ""},
};

// A remembered head serves as long as nothing that it is made from has changed.
TEST(request_head, is_written_line_by_line_whatever_is_remembered_of_the_last_one)
{
    for (const auto &c : HEADS) {
        SCOPED_TRACE(c.rule);
        request_wire fresh, remembering;
        for (int time = 0; time < 2; ++time)
            EXPECT_EQ(remembering.head("http://host/path", "urn:a", 42), PLAIN);
        ASSERT_NE(remembering.head_memory, nullptr);
        for (request_wire *const wire : {&fresh, &remembering}) {
            c.change(*wire);
            for (const char *const time : {"first", "again"}) {
                EXPECT_EQ(wire->head(c.url, c.action, c.count), c.head) << time;
                EXPECT_EQ(wire->result, c.result);
            }
        }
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

TEST(request_head, has_limits)
{
    const struct {
        const char *rule;
        std::size_t most; // characters of a text
        std::string (*place)(request_wire &wire, const char *text);
        int refusal = SOAP_OK; // else a longer one is left out
    } cases[] = {
        {"host", 934, // 941 and 3 bytes
         [](request_wire &w, const char *text) { return w.head(std::string("http://") + text, nullptr, 0); },
         SOAP_OUT_OF_MEMORY},
        {"action", 1020,
         [](request_wire &w, const char *text) {
             return line_of(w.head("http://h/", text, 0), "SOAPAction");
         }},
        {"action in the type of SOAP 1.2", 897,
         [](request_wire &w, const char *text) {
             w.soap_version = 2;
             return line_of(w.head("http://h/", text, 7), "Content-Type");
         }},
        {"password", 730,
         [](request_wire &w, const char *text) {
             w.auth_user = "of thirty characters in a line";
             w.auth_password = text;
             return line_of(w.head("http://h/", nullptr, 0), "Authorization");
         }},
    };
    for (const auto &c : cases) {
        for (const std::size_t length : {c.most, c.most + 1, std::size_t{5000}}) {
            request_wire wire;
            const std::string text(length, 'x');
            const std::string found = c.place(wire, text.c_str());
            EXPECT_EQ(found.size() > length, length == c.most) << c.rule << " " << length << ": " << found;
            EXPECT_TRUE(length == c.most || found.size() < 40) << c.rule << " " << length;
            EXPECT_EQ(wire.result, length == c.most ? SOAP_OK : c.refusal) << c.rule << " " << length;
        }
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
    request_wire whole;
    whole.http_content = "a/b";
    whole.auth_user = whole.auth_password = "s";
    whole.go_through_proxy();
    for (whole.send_limit = 0; whole.send_limit < 100; ++whole.send_limit) { // each part sent by itself
        soap_parse_endpoint(&whole, "http://host/path");
        whole.sends.clear();
        whole.mode = MODE_DIRECT | MODE_DEFLATE;
        const int result = http_write_request(&whole, whole.endpoint, "::1", 81, "/path", "urn:a", 1);
        EXPECT_EQ(result, whole.sent().ends_with("\r\n\r\n") ? 0 : -1) << whole.sent();
    }
    EXPECT_LT(whole.sends.size(), 100U);
}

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
    static const std::tuple<const char *, std::size_t, int> cases[] = {
        {"http://one/", 1, 0},
        {"http://dead/", 1, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ http://two/", 2, 0},
        {"  http://dead1/  http://dead2/  ", 2, SOAP_TCP_ERROR},
        {"http://dead/ http://one/ ", 2, 0},
    };
    for (const auto &[endpoints, tried, result] : cases) {
        connecting_wire wire(0);
        EXPECT_EQ(wire.call(endpoints), result) << endpoints;
        EXPECT_EQ(wire.error, result);
        EXPECT_EQ(wire.opened.size(), tried) << endpoints;
        EXPECT_EQ(wire.sent().find("SOAPAction: \"urn:a\"\r\n") != std::string::npos, result == 0);
        if (result == 0) {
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
        const char *rule, *second; // endpoint of the second call
        std::size_t opened;
        void (*between)(connecting_wire &wire) = nothing;
        const char *proxy = nullptr;
        std::uint32_t modes = MODE_KEEP_ALIVE;
    } cases[] = {
        {"the same peer", "http://host:1/other", 1},
        {"keeping was not asked for", "http://host:1/", 2, nothing, nullptr, 0},
        {"another port", "http://host:2/", 2},
        {"another host", "http://other:1/", 2},
        {"TLS wanted", "https://host:1/", 2},
        {"TLS wanted, and there by a bit only", "https://host:1/", 2,
         [](connecting_wire &wire) { wire.output_mode |= MODE_TLS; }},
        {"datagrams wanted", "soap.udp://host:1/", 2},
        {"a call elsewhere failed in between", "http://other:1/", 2,
         [](connecting_wire &wire) {
             wire.on_connect = [](soap *, const char *, const char *, int) { return 99; };
             EXPECT_EQ(wire.call("http://other:1/"), 99);
             wire.on_connect = nullptr;
         }},
        {"an HTTP proxy from now on", "http://host:1/", 2,
         [](connecting_wire &wire) { wire.proxy_host = wire.proxy_name; }},
        {"the same, as formerly", "http://host:1/", 1,
         [](connecting_wire &wire) {
             wire.proxy_host = wire.proxy_name;
             wire.proxy_user = wire.proxy_password = "p";
             wire.legacy = LEGACY_ANY_ROUTE;
         }},
        {"the same HTTP proxy", "http://host:1/", 1, nothing, "one"},
        {"another port of it", "http://host:1/", 2, [](connecting_wire &wire) { wire.proxy_port = 3128; },
         "one"},
        {"another one in the same text", "http://host:1/", 2,
         [](connecting_wire &wire) { std::strcpy(wire.proxy_name, "two"); }, "one"},
        {"no HTTP proxy any more", "http://host:1/", 2,
         [](connecting_wire &wire) { wire.proxy_host = nullptr; }, "one"},
        {"the peer is gone", "http://host:1/", 2, [](connecting_wire &wire) { wire.alive = false; }},
        {"a response was left unread", "http://host:1/", 2,
         [](connecting_wire &wire) { wire.response_unfinished = true; }},
        {"the socket was given up", "http://host:1/", 2,
         [](connecting_wire &wire) { close(wire.socket), wire.socket_abandoned = true; }},
        {"no endpoint, so that it goes to send_fd", "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        connecting_wire wire(c.modes);
        if (c.proxy != nullptr)
            wire.proxy_host = std::strcpy(wire.proxy_name, c.proxy);
        ASSERT_EQ(wire.call("http://host:1/"), 0);
        c.between(wire);
        wire.sends.clear();
        EXPECT_EQ(wire.call(c.second), 0);
        EXPECT_EQ(wire.opened.size(), c.opened);
        EXPECT_EQ(wire.socket == -1, *c.second == '\0');
        EXPECT_FALSE(wire.socket_abandoned);
        EXPECT_EQ(wire.keep_alive, c.modes != 0 && *c.second != '\0' ? 1 : 0);
        EXPECT_THAT(wire.sent(), Not(HasSubstr("Proxy-Authorization")));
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
