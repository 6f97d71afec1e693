// http_response_test.cpp - what a received head does to the context, and the lines and lists that it is made of.
#include "support/memory_wire.h"
#include "support/testing.h"

namespace {

TEST(tag_match, compares_without_case_up_to_a_quote_with_dash_and_star)
{
    static const std::tuple<const char *, const char *, bool> cases[] = {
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
    for (const auto &[text, pattern, matches] : cases)
        EXPECT_EQ(soap_tag_match(text, pattern) == 0, matches) << text << " against " << pattern;
    // With quadratic work at most.
    EXPECT_NE(soap_tag_match(repeat_text("a", 8000).c_str(), (repeat_text("*a", 200) + "*b").c_str()), 0);
}

TEST(attr_value, finds_items_of_lists)
{
    const std::string long_value(3000, 'v');
    const std::tuple<std::string, const char *, const char *> cases[] = {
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
    for (const auto &[list, key, value] : cases)
        EXPECT_EQ(text_of(soap_attr_value(&wire, list.c_str(), key)), text_of(value)) << list;
    for (const char *const start : {"k=", "k=\""})
        EXPECT_EQ(text_of(soap_attr_value(&wire, (start + long_value).c_str(), "k")).size(),
                  SOAP_TEXT_SIZE - 1);
    EXPECT_EQ(soap_attr_value(&wire, nullptr, "k"), nullptr);
}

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
    static const std::pair<const char *, const char *> cases[] = {
        {"a: b\r\n\r\n", "a: b"}, {"a: b\n\n", "a: b"},    {"a:\r\n b\r\n\tc\r\n\r\n", "a: b\tc"},
        {"\r\n x", ""},           {"a\rbc\r\n\r\n", "ac"}, {"last\r\n", "last"},
        {"a\n \r\nb", "a "},
    };
    for (const auto &[bytes, line] : cases) {
        for (const std::size_t piece : {65536U, 1U, 2U, 3U}) {
            const line_result read = read_line(bytes, 64, piece);
            EXPECT_EQ(read.error, SOAP_OK) << bytes;
            EXPECT_EQ(read.line, line) << bytes;
        }
    }
    for (const char *const cut : {"no end", "no line feed\r", ""})
        EXPECT_EQ(read_line(cut, 64).error, SOAP_EOF) << cut;
}

TEST(recv_line, has_a_limit)
{
    const std::size_t size = 8192;
    const auto x = [](std::size_t count) { return std::string(count, 'x'); };
    EXPECT_EQ(read_line(x(8191) + "\r\n\r\n", size).line, x(8191));
    EXPECT_EQ(read_line(x(8192) + "\r\n\r\n", size).error, SOAP_HEADER_LINE);
    EXPECT_EQ(read_line(x(8192) + "\n\r\n", size).line, x(8191));
    EXPECT_EQ(read_line(x(8193) + "\n", size).error, SOAP_HEADER_LINE);
    EXPECT_EQ(read_line(x(8000) + "\r\n " + x(180) + "\r\n\r\n", size).error, SOAP_OK);
    EXPECT_EQ(read_line(x(8000) + "\r\n " + x(190) + "\r\n\r\n", size).error, SOAP_HEADER_LINE);
}

constexpr char OK_HEAD[] = "HTTP/1.1 200 OK\r\n";

TEST(response_head, takes_each_header_over)
{
    // What a head leaves in a context, as far as it differs from what was there.
    const auto taken = [](const soap &c) {
        std::string all;
        const auto add = [&all](const char *name, const std::string &value, const char *none = "(null)") {
            if (value != none)
                all += (all.empty() ? "" : " ") + (name + ("=" + value));
        };
        add("type", text_of(c.http_content)), add("action", text_of(c.action));
        add("boundary", text_of(c.mime.boundary)), add("start", text_of(c.mime.start));
        add("length", std::to_string(c.content_length), "0");
        add("in", std::to_string(c.zlib_in), "0"), add("out", std::to_string(c.zlib_out), "0");
        add("realm", text_of(c.auth_realm)), add("user", text_of(c.auth_user));
        add("password", text_of(c.auth_password)), add("endpoint", c.endpoint, "");
        add("for", text_of(c.forwarded_for));
        return all;
    };
    static const struct {
        const char *line, *taken;
        std::uint32_t legacy = 0;
    } cases[] = {
        // a value loses its last quote
        {"Content-Type: text/xml", "type=text/xml"},
        {"content_type:text/xml  ", "type=text/xml"},
        {"Content-Type: a/b; action=\"urn:x\"", "type=a/b; action=\"urn:x action=urn:x"},
        {"Content-Type: text/xml;\r\n charset=x", "type=text/xml; charset=x"},
        {"Content-Type: multipart/form-data; boundary=\"b b\"; start=\"<s>\"",
         "type=multipart/form-data; boundary=\"b b\"; start=\"<s> boundary=b b start=<s>"},
        {"Content-Length: 12", "length=12"},
        {"Content-Encoding: deflate", "in=1"},
        {"Content-Encoding: GZIP", "in=2"},
        {"Content-Encoding: br", ""},
        {"Accept-Encoding: deflate;q=0, *", "out=2"},
        {"Accept-Encoding: deflate, gzip;q=0.5", "out=2"},
        {"Accept-Encoding: br, deflate", "out=1"},
        {"Accept-Encoding: br", ""},
        {"WWW-Authenticate: Basic realm=\"my realm\"", "realm=my realm"},
        {"Proxy-Authenticate: Digest qop=\"auth\", realm=\"r\"", "realm=r"},
        {"WWW-Authenticate: x", ""},
        {"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", ""},
        {"Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "user=Aladdin password=open sesame",
         LEGACY_ANSWER_CREDENTIALS},
        {"Authorization: Basic ****", "", LEGACY_ANSWER_CREDENTIALS},
        {"Authorization: Bearer abc", "", LEGACY_ANSWER_CREDENTIALS},
        {"Authorization: Basic QQ==", "", LEGACY_ANSWER_CREDENTIALS},
        {"WWW-Authenticate: Basic x", ""},
        {"Content-Type: x/y;  \t c=\"d\" \t", "type=x/y;  \t c=\"d"},
        {"Content-Type: \" \"\"", "type= \""},
        {"Content-Type:  \t", "type="},
        {"SOAPAction: \"urn:a b\"", "action=urn:a b"},
        {"Location: http://other/", "endpoint=http://other/"},
        {"X-Forwarded-For: 1.2.3.4, 5.6.7.8", "for=1.2.3.4, 5.6.7.8"},
        {"Nonsense", ""},
    };
    for (const auto &c : cases) {
        memory_wire wire;
        wire.legacy = c.legacy;
        wire.receive(std::string(OK_HEAD) + c.line + "\r\n\r\n");
        EXPECT_EQ(http_read_head(&wire), 0) << c.line;
        EXPECT_EQ(taken(wire), c.taken) << c.line;
        EXPECT_EQ(wire.status, 200);
        soap_discard_all(&wire); // and with it the memory of all texts
        for (const char *const text :
             {wire.http_content, wire.action, static_cast<const char *>(wire.mime.boundary),
              static_cast<const char *>(wire.mime.start), wire.auth_realm, wire.auth_user, wire.auth_password,
              wire.forwarded_for})
            EXPECT_EQ(text, nullptr) << c.line;
    }
}

// What comes after the buffer of their text stays as it was.
TEST(request_head, cuts_credentials_at_the_end_of_their_buffer)
{
    for (const std::size_t groups : {340U, 341U, 342U, 2000U}) {
        std::string value = "Basic dTpw"; // "u:p"
        for (std::size_t i = 1; i < groups; ++i)
            value += "cHBw";
        memory_wire wire;
        std::memset(wire.tag, 't', sizeof wire.tag);
        EXPECT_EQ(http_parse_header(&wire, "Authorization", value.c_str()), 0);
        EXPECT_EQ(text_of(wire.auth_password), std::string(std::min<std::size_t>(3 * groups, 1023) - 2, 'p'));
        EXPECT_EQ(std::string(wire.tag, sizeof wire.tag), std::string(sizeof wire.tag, 't'));
    }
}

TEST(response_head, names_the_encoding_where_neither_the_document_nor_the_host_does)
{
    const std::string LATIN = "<?xml version='1.0' encoding='ISO-8859-1'?>",
                      UTF8 = "<?xml encoding=\"UTF-8\"?>";
    static const char MULTIPART[] = "multipart/related; charset=iso-8859-1; boundary=b";
    const std::string ROOT = "--b\r\nContent-Type: text/xml; charset=windows-1252\r\n\r\n";
    const struct {
        const char *type;
        std::string before; // the envelope
        const char *bytes, *read;
        std::uint32_t mode = 0;
    } cases[] = {
        {"text/xml", "", "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=utf-8", "", "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=ISO-8859-1", "", "\xE9", "\xC3\xA9"},
        {"text/xml;action=x;charset=\"windows-1252\"", "", "\x80", "\xE2\x82\xAC"},
        {"text/xml; charset=ISO-8859-1", UTF8, "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=utf-8", LATIN, "\xE9", "\xC3\xA9"},
        {"text/xml; charset=ISO-8859-1", "\xEF\xBB\xBF", "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=koi8-r", "", "x", "!47 'koi8-r'"},
        {"text/xml; charset=koi8-r", UTF8, "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=", "", "\xC3\xA9", "\xC3\xA9"},
        {"text/xml; charset=utf-8", "", "\xE9", "\xC3\xA9", MODE_LATIN1},
        {MULTIPART, "--b\r\n\r\n", "\xC3\xA9", "\xC3\xA9"},
        {MULTIPART, ROOT, "\x80", "\xE2\x82\xAC"},
        {MULTIPART, ROOT + LATIN, "\x80", "\xC2\x80"},
    };
    for (const auto &c : cases) {
        read_wire wire("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(c.type) + "\r\n\r\n" + c.before +
                           "<E:Envelope xmlns:E='http://schemas.xmlsoap.org/soap/envelope/'><a>" + c.bytes +
                           "</a>",
                       c.mode | MODE_UTF_STRINGS);
        ASSERT_EQ(wire.result, 0) << c.type;
        std::string text;
        char *place = nullptr;
        if (soap_envelope_in_begin(&wire) == 0 &&
            soap_string_element_in(&wire, "a", &place, nullptr, 4, 1, -1, -1) != nullptr)
            text = place;
        else
            text = "!" + std::to_string(wire.error) + " " + text_of(*soap_fault_string_field(&wire));
        EXPECT_THAT(text, HasSubstr(c.read + (*c.read == '!' ? 4 : 0))) << c.type;
        EXPECT_EQ(text.substr(0, 3), std::string(c.read).substr(0, 3)) << c.type;
    }
}

TEST(response_head, decides_by_the_status)
{
    static const struct {
        const char *head; // after "HTTP/1.1 "
        const char *body;
        int result;
        const char *text = nullptr, *detail = nullptr; // of the fault, if there is one
    } cases[] = {
        {"200 OK\r\nContent-Length: 4\r\n\r\n", "<a/>", 0},
        {"200\r\n\r\n", "<a/>", 0},
        {"200 OK\r\nTransfer-Encoding: identity\r\n\r\n", "<a/>", 0},
        {"400 Bad\r\nContent-Length: 4\r\n\r\n", "<a/>", 0},
        {"500 Oops\r\nContent-Length: 4\r\n\r\n", "<a/>", 0},
        {"200 OK\r\nContent-Length: 0\r\n\r\n", "", SOAP_NO_DATA},
        {"202 Accepted\r\nContent-Length: 0\r\n\r\n", "", 202, "HTTP Error", "HTTP/1.1 202 Accepted"},
        {"204 No Content\r\n\r\n", "", 204, "HTTP Error", "HTTP/1.1 204 No Content"},
        {"401 Unauthorized\r\n\r\n", "never read", 401, "HTTP Error", "HTTP/1.1 401 Unauthorized"},
        {"500 Oops\r\nContent-Type: text/xml\r\n\r\n", "<a/>", 500, "HTTP Error", "HTTP/1.1 500 Oops"},
        {"302 Found\r\nContent-Length: 4\r\n\r\n", "gone", 302, "HTTP/1.1 302 Found", "gone"},
        {"404 Not Found\r\nContent-Length: 4\r\n\r\n", "nope and more", 404, "HTTP/1.1 404 Not Found",
         "nope"},
        {"503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n", "3\r\nbus\r\n1\r\ny\r\n0\r\n\r\n", 503,
         "HTTP/1.1 503 Busy", "busy"},
        {"503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n", "", 503, "HTTP Error", "HTTP/1.1 503 Busy"},
        {"101 Other\r\nUpgrade: x\r\n\r\n", "never read", 101, "HTTP Error", "HTTP/1.1 101 Other"},
        {"101 Other\r\nContent-Length: 1\r\n\r\n", "x", 101, "HTTP Error", "HTTP/1.1 101 Other"},
        {"65936 Huge\r\n\r\n", "", 400, "HTTP Error", "HTTP/1.1 65936 Huge"}, // the number is kept to 16 bits
        {"7 Fake\r\n\r\n", "", SOAP_HTTP_ERROR, "HTTP Error", "HTTP/1.1 7 Fake"}, // not the engine's 7
        {"20 Fake\r\nContent-Length: 1\r\n\r\n", "x", SOAP_HTTP_ERROR, "HTTP Error", "HTTP/1.1 20 Fake"},
        {"1000 Fake\r\n\r\n", "", SOAP_HTTP_ERROR, "HTTP Error", "HTTP/1.1 1000 Fake"},
        {"65535 Fake\r\n\r\n", "", SOAP_HTTP_ERROR, "HTTP Error", "HTTP/1.1 65535 Fake"},
        {"404x Bad number\r\n\r\n", "", 405}, // so this is no response
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        for (const std::size_t piece : {65536U, 1U}) {
            read_wire wire(std::string("HTTP/1.1 ") + c.head + c.body, MODE_KEEP_ALIVE, piece);
            EXPECT_EQ(wire.result, c.result);
            EXPECT_EQ(wire.error, c.result);
            EXPECT_EQ(wire.mode & MODE_IO_MASK, std::strstr(c.head, "chunked") ? MODE_CHUNKED : 0U);
            if (c.text == nullptr)
                continue;
            EXPECT_EQ(text_of(*soap_fault_string_field(&wire)), c.text);
            EXPECT_EQ(text_of(soap_fault_detail_value(&wire)), c.detail);
            EXPECT_EQ(wire.keep_alive, 0);
        }
    }
    read_wire redirect("HTTP/1.1 307 T\r\nLocation: https://elsewhere/x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(redirect.result, 307);
    EXPECT_STREQ(redirect.endpoint, "https://elsewhere/x");
    EXPECT_TRUE(redirect.sends.empty());
}

TEST(response_head, bounds_an_error_body)
{
    const std::string body = repeat_text(chunk(std::string(65536, 'e')), 40);
    read_wire wire("HTTP/1.1 502 Bad\r\nTransfer-Encoding: chunked\r\n\r\n" + body);
    EXPECT_EQ(wire.result, 502);
    EXPECT_EQ(text_of(soap_fault_detail_value(&wire)).size(), 1024U * 1024U);
    EXPECT_LT(wire.given, wire.incoming.size() - 1024U * 1024U);
    read_wire liar("HTTP/1.1 502 Bad\r\nContent-Length: 18446744073709551615\r\n\r\nshort");
    EXPECT_EQ(text_of(soap_fault_detail_value(&liar)), "short");
}

TEST(response_head, keeps_the_connection_by_version_and_consent)
{
    static const std::pair<const char *, std::int16_t> cases[] = {
        {"HTTP/1.1 200 OK\r\n", 1},
        {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n", 1},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n", 0},
        {"HTTP/1.0 200 OK\r\n", 0},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n", 1},
        {"HTTP/1.1 200 OK\r\nConnection: Upgrade\r\n", 1},
        {"HTTP/2 200 OK\r\n", 0},
        {"POST /a\r\nConnection: keep-alive\r\n", 1},
        {"HTTP/ 200\r\n", 0},
    };
    for (const auto &[head, keep] : cases) {
        read_wire wire(std::string(head) + "Content-Length: 4\r\n\r\n<a/>", MODE_KEEP_ALIVE);
        EXPECT_EQ(wire.result, 0) << head;
        EXPECT_EQ(wire.keep_alive, keep) << head;
    }
    read_wire not_asked("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 4\r\n\r\n<a/>");
    EXPECT_EQ(not_asked.keep_alive, 0);
}

TEST(response_head, drops_interim_heads_up_to_a_limit)
{
    const std::string last = std::string(OK_HEAD) + "Content-Length: 4\r\n\r\n<a/>";
    for (const char *status : {"100 Continue", "102 Processing", "103 Early Hints", "199 Odd"}) {
        const std::string interim =
            std::string("HTTP/1.1 ") + status +
            "\r\nContent-Length: 7\r\nContent-Type: multipart/related; boundary=b\r\nContent-Encoding: "
            "gzip\r\n"
            "Transfer-Encoding: chunked\r\nConnection: close\r\nLocation: http://elsewhere/\r\n\r\n";
        const std::string hundred = repeat_text(interim, 100);
        for (const std::string &heads : {interim, hundred}) {
            read_wire wire(heads + last, MODE_KEEP_ALIVE);
            EXPECT_EQ(wire.result, 0) << status;
            EXPECT_EQ(wire.status, 200);
            EXPECT_EQ(wire.content_length, 4U);
            EXPECT_EQ(wire.keep_alive, 1);
            EXPECT_STREQ(wire.endpoint, "");
            EXPECT_EQ(wire.read_all(), "<a/>") << status;
        }
        EXPECT_EQ(read_wire(hundred + interim + last).result, SOAP_HEADER_LINE);
    }
}

TEST(response_head, has_limits)
{
    const auto lines = [](std::size_t count, std::size_t length) {
        return OK_HEAD + repeat_text("X: " + std::string(length, 'x') + "\r\n", count) + "\r\n<a/>";
    };
    for (const auto &[head, result] : {std::pair(lines(1024, 1), 0),
                                       {lines(1025, 1), SOAP_HEADER_LINE},
                                       {lines(140, 8000), SOAP_HEADER_LINE},
                                       {lines(1, 8188), 0},
                                       {lines(1, 8189), SOAP_HEADER_LINE},
                                       {"HTTP/1.1 200 " + std::string(2000, 'x') + "\r\n\r\n<a/>", 414},
                                       {"HTTP/1.1 200", SOAP_EOF}})
        EXPECT_EQ(read_wire(head).result, result) << head.size();
}

TEST(response_head, survives_every_refused_allocation)
{
    const std::string bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"b\"; start=\"s\"; action=a\r\n"
        "WWW-Authenticate: Basic realm=\"r\"\r\nAuthorization: Basic QTpC\r\nSOAPAction: \"x\"\r\n"
        "X-Forwarded-For: y\r\n\r\n";
    const auto make = [&] {
        auto wire = std::make_unique<memory_wire>();
        wire->legacy = LEGACY_ANSWER_CREDENTIALS;
        wire->receive(bytes);
        return wire;
    };
    expect_out_of_memory_at_each_allocation(9, make, [](soap &ctx) { return http_read_head(&ctx); });
}

} // namespace
