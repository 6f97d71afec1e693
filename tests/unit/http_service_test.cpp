// http_service_test.cpp - the accepting side of HTTP: requests by their heads, and the heads of answers.
// Elsewhere: both in use (tests/service).
#include "support/memory_wire.h"
#include "support/testing.h"

namespace {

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

TEST(request, is_recognised_by_its_method)
{
    static const std::tuple<const char *, int, const char *> cases[] = {
        {"POST /a/HTTP/b HTTP/1.1\r\nHost: me:80\r\n", 0, "http://me:80/a/HTTP/b"},
        {"POST http://you/b HTTP/1.1\r\nHost: me\r\n", 0, "http://you/b"},
        {"POST /a HTTP/1.1\r\n", 0, "/a"},
        {"POST /a HTTP/1\r\n", 0, "/a"},
        {"GET /a HTTP/1.1\r\nHost: me\r\n", SOAP_GET_METHOD, "http://me/a"},
        {"DELETE /a HTTP/1.1\r\n", 405, "/a"},
        {"BREW /a HTTP/1.1\r\n", 405, ""},
        {"POSTAGE /a HTTP/1.1\r\n", 405, ""},
    };
    for (const auto &[head, result, endpoint] : cases) {
        accepting_wire wire;
        EXPECT_EQ(wire.request(std::string(head) + "\r\n<a/>"), result) << head;
        EXPECT_STREQ(wire.endpoint, endpoint) << head;
    }
    accepting_wire wire;
    EXPECT_EQ(wire.request("POST /" + std::string(900, 'p') + " HTTP/1.1\r\nHost: " + std::string(2000, 'h') +
                           "\r\n\r\n<a/>"),
              0);
    EXPECT_EQ(std::string(wire.endpoint).size(), SOAP_TEXT_SIZE - 1);
    for (const char minor : {'0', '1'}) {
        wire.output_mode = MODE_CHUNKED;
        EXPECT_EQ(wire.request(std::string("POST / HTTP/1.") + minor + "\r\n\r\n<a/>"), 0);
        EXPECT_EQ(wire.output_mode & MODE_IO_MASK, minor == '0' ? MODE_STORE : MODE_CHUNKED);
    }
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
    EXPECT_EQ(wire.request(repeat_text(put, 100000)), SOAP_PUT_METHOD);
}

TEST(request, brings_its_credentials_and_a_clients_own_answer_does_not)
{
    const std::string head = "POST / HTTP/1.1\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n";
    accepting_wire wire;
    EXPECT_EQ(wire.request(head + "<a/>"), 0);
    EXPECT_STREQ(wire.auth_user, "Aladdin");
    EXPECT_STREQ(wire.auth_password, "open sesame");
    wire.on_open = [](soap *, const char *, const char *, int) { return 1000000; };
    wire.on_close = [](soap *ctx) { return ctx->socket = -1, 0; };
    EXPECT_EQ(soap_connect_one(&wire, STATUS_POST, "http://host/", nullptr), 0);
    wire.receive(head + "<a/>"); // no status in it, but an answer all the same
    EXPECT_EQ(soap_receive_begin(&wire), 0);
    EXPECT_EQ(wire.auth_user, nullptr);
    soap_socket_release(&wire);
}

TEST(credentials, are_wiped_when_they_are_forgotten)
{
    static constexpr char ENCODED[] = "QWxhZGRpbjpvcGVuIHNlc2FtZQ==", PASSWORD[] = "open sesame";
    static const std::pair<const char *, void (*)(accepting_wire &)> cases[] = {
        {"received",
         [](accepting_wire &wire) {
             EXPECT_EQ(wire.request(std::string("POST / HTTP/1.1\r\nAuthorization: Basic ") + ENCODED +
                                    "\r\n\r\n<a/>"),
                       0);
         }},
        {"set",
         [](accepting_wire &wire) {
             wire.auth_user = "Aladdin";
             wire.auth_password = soap_string_dup(&wire, PASSWORD);
             EXPECT_EQ(soap_connect_one(&wire, STATUS_GET, "", nullptr), 0);
             EXPECT_EQ(http_write_request(&wire, "http://h/", "h", 80, "/", nullptr, 0), 0);
             EXPECT_EQ(soap_send_flush(&wire), 0);
             EXPECT_EQ(line_of(wire.sent(), "Authorization"), std::string("Basic ") + ENCODED);
         }},
        {"set, and never sent",
         [](accepting_wire &wire) { wire.auth_password = soap_string_dup(&wire, PASSWORD); }},
        {"moved to another context",
         [](accepting_wire &wire) {
             accepting_wire other;
             cases[0].second(other);
             wire.auth_password = other.auth_password;
             soap_blocks_move(&other, &wire);
         }},
    };
    for (const auto &[rule, bring] : cases) {
        accepting_wire wire;
        bring(wire);
        ASSERT_STREQ(wire.auth_password, PASSWORD) << rule;
        wire.pool_limit = SOAP_POOL_LIMIT; // the block waits for its next use, and
        const char *const password = wire.auth_password;
        char freed[sizeof PASSWORD] = "never freed";
        failing_malloc::watch_free(password, freed, sizeof freed);
        soap_discard_all(&wire);
        EXPECT_EQ(std::string(password, sizeof PASSWORD), std::string(sizeof PASSWORD, '\0')) << rule;
        wire.pool_limit = 0; // is freed
        soap_discard_all(&wire);
        EXPECT_EQ(std::string(freed, sizeof freed), std::string(sizeof freed, '\0')) << rule;
        const auto whole = [](const auto &text) { return std::string(text, sizeof text); };
        for (const std::string &place : {whole(wire.buffer), whole(wire.scratch_text)}) {
            EXPECT_EQ(place.find(ENCODED), std::string::npos) << rule;
            EXPECT_EQ(place.find(PASSWORD), std::string::npos) << rule;
        }
    }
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

TEST(request, informative_result_of_a_header_waits_for_the_end_of_the_head)
{
    accepting_wire wire;
    wire.on_parse_header = [](soap *ctx, const char *key, const char *value) {
        return std::strcmp(key, "X") == 0 ? static_cast<int>(SOAP_FORM) : http_parse_header(ctx, key, value);
    };
    wire.on_form = [](soap *ctx) { return std::strcmp(ctx->http_content, "form") == 0 ? 0 : 1; };
    EXPECT_EQ(wire.request("POST / HTTP/1.1\r\nX: 1\r\nContent-Type: form\r\n\r\na=b"), SOAP_STOP);
}

TEST(response_out, names_the_status)
{
    static const char XML[] = "text/xml; charset=utf-8", XML_12[] = "application/soap+xml; charset=utf-8";
    static const struct {
        const char *rule;
        int status;
        std::uint64_t count;
        const char *lines; // before "Server"
        void (*prepare)(memory_wire &wire) = [](memory_wire &) {};
        const char *type = XML;
    } cases[] = {
        {"HTML", STATUS_HTML, 1, "HTTP/1.1 200 OK\r\n", [](memory_wire &) {}, "text/html; charset=utf-8"},
        {"a file", STATUS_FILE, 1, "HTTP/1.1 200 OK\r\n",
         [](memory_wire &wire) { wire.http_content = "image/png"; }, "image/png"},
        {"HTTP status", 404, 5, "HTTP/1.1 404 Not Found\r\n"},
        {"the gateway's", 503, 5, "HTTP/1.1 503 Service Unavailable\r\n"},
        {"unknown HTTP status", 299, 5, "HTTP/1.1 299 \r\n"},
        {"challenge", 401, 5,
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zuv Web Service\"\r\n"},
        {"own realm", 401, 5, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"mine\"\r\n",
         [](memory_wire &wire) { wire.auth_realm = "mine"; }},
        {"redirect", 303, 5, "HTTP/1.1 303 See Other\r\nLocation: http://x/\r\n",
         [](memory_wire &wire) { soap_parse_endpoint(&wire, "http://x/"); }},
        {"304 has no target", 304, 5, "HTTP/1.1 304 Not Modified\r\n"},
        {"success", 0, 5, "HTTP/1.1 200 OK\r\n"},
        {"success, nothing to say", 0, 0, "HTTP/1.1 202 ACCEPTED\r\n"},
        {"success, chunked", 0, 0, "HTTP/1.1 200 OK\r\n",
         [](memory_wire &wire) { wire.output_mode = MODE_CHUNKED; }},
        {"no socket at all", 0, 5, "Status: 200 OK\r\n", [](memory_wire &wire) { wire.socket = -1; }},
        {"engine error", SOAP_SYNTAX_ERROR, 5, "HTTP/1.1 500 Internal Server Error\r\n"},
        {"method", SOAP_HTTP_METHOD, 5, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"method, GET", SOAP_GET_METHOD, 5, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"SOAP 1.2, sender", SOAP_SYNTAX_ERROR, 5, "HTTP/1.1 400 Bad Request\r\n",
         [](memory_wire &wire) { wire.soap_version = 2; }, XML_12},
        {"SOAP 1.2, receiver", SOAP_FATAL_ERROR, 5, "HTTP/1.1 500 Internal Server Error\r\n",
         [](memory_wire &wire) {
             wire.soap_version = 2;
             soap_fault_receiver(&wire, "t", nullptr, SOAP_FATAL_ERROR);
         },
         XML_12},
    };
    for (const auto &c : cases) {
        memory_wire wire(0, MODE_BUFFERED);
        wire.socket = 1000000;
        c.prepare(wire);
        wire.mode = MODE_BUFFERED;
        EXPECT_EQ(http_write_response(&wire, c.status, c.count), 0) << c.rule;
        wire.socket = -1;
        soap_send_flush(&wire);
        const std::string sent = wire.sent();
        EXPECT_EQ(sent.substr(0, sent.find("Server: ")), c.lines) << c.rule;
        EXPECT_EQ(line_of(sent, "Server"), "zuv_client_pro/1.5.1");
        EXPECT_EQ(line_of(sent, "Content-Type"), c.type) << c.rule;
        EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");
        int result = -1;
        for (std::size_t limit = 0; result != 0 && limit < 100; ++limit) { // each part sent by itself
            memory_wire failing(0, MODE_BUFFERED);
            failing.socket = 1000000;
            c.prepare(failing);
            failing.mode = MODE_DIRECT;
            failing.send_limit = limit;
            result = http_write_response(&failing, c.status, c.count);
            failing.socket = -1;
            EXPECT_EQ(result, failing.sent() == sent ? 0 : -1) << c.rule << " after " << limit;
        }
        EXPECT_EQ(result, 0);
    }
    memory_wire wire(0, MODE_BUFFERED);
    wire.http_version = "1.1.1";
    EXPECT_EQ(http_write_response(&wire, 200, 0), SOAP_OUT_OF_MEMORY);
}

} // namespace
