// http_test.cpp - the service as an HTTP server: statuses, framings, versions, connections.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "service/raw_client.h"
#include "service/service_process.h"

using namespace service_test;

namespace {

const char *const CREATE = "<protocolProfile:createRequest/>";

std::string unknown_get()
{
    return soap11("<protocolProfile:getRequest/>", "<protocol:targetURI>urn:nobody</protocol:targetURI>");
}

struct status_row {
    const char *rule;
    std::string request;
    int status;
    std::string text; // part of head or body; empty: not looked at
};

} // namespace

TEST(Http, StatusSaysWhatBecameOfARequest)
{
    service_process service({"--max-body", "100000"});
    const std::string big(100001, ' '),
        own = "http://127.0.0.1:" + std::to_string(service.port()) + "/zuv/v1.0/";
    const std::string own_address = "location=\"" + own + "services/Profile\"",
                      own_link = "schemaLocation=\"" + own + "contract/common/swaref.xsd\"";
    const status_row rows[] = {
        {"a response", post("Profile", soap11(CREATE)), 200, "createResponse"},
        {"a response in SOAP 1.2", post("Profile", soap12(CREATE)), 200,
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""},
        {"a fault of the client in SOAP 1.1", post("Profile", unknown_get()), 500,
         "faultcode>SOAP-ENV:Client<"},
        {"an unknown operation", post("Profile", soap11("<protocolProfile:fly/>")), 500,
         "Method 'protocolProfile:fly' not implemented"},
        {"the same in SOAP 1.2", post("Profile", soap12("<protocolProfile:fly/>")), 400,
         "<protocol:Client.MalformedRequest"},
        {"another namespace", post("Profile", soap11("<createRequest/>")), 500, "not implemented"},
        {"an empty Body", post("Profile", soap11("")), 500, "<protocol:Client.MalformedRequest"},
        {"malformed XML", post("Profile", "<a><b></a>"), 400, "<SOAP-ENV:Fault>"},
        {"cut XML", post("Profile", soap11(CREATE).substr(0, 200)), 400, "SOAP-ENV:Client"},
        {"XML without SOAP", post("Profile", "<a/>"), 400, "faultstring"},
        {"another envelope", post("Profile", "<x:Envelope xmlns:x=\"urn:x\"/>"), 500, "VersionMismatch"},
        {"no body", post("Profile", ""), 400, "faultstring"},
        {"a header that must be understood",
         post("Profile", "<E:Envelope xmlns:E=\"http://schemas.xmlsoap.org/soap/envelope/\"><E:Header><u:x "
                         "xmlns:u=\"urn:u\" E:mustUnderstand=\"1\"/></E:Header><E:Body/></E:Envelope>"),
         500, "MustUnderstand"},
        {"no HTTP", "hello\r\n\r\n", 400, ""},
        {"XML without HTTP", "<a/>", 400, ""},
        {"another path", "POST /somewhere HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nxx", 404, ""},
        {"an unknown port", post("Nothing", soap11(CREATE)), 404, ""},
        {"a query behind the path",
         "POST /zuv/v1.0/services/Profile?x=1 HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>", 400, ""},
        {"an absolute target",
         "POST http://h/zuv/v1.0/services/Profile HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>", 400, ""},
        {"GET of a port", "GET /zuv/v1.0/services/Profile HTTP/1.1\r\nHost: x\r\n\r\n", 200,
         "<wsdl:portType"},
        {"GET of a port without a WSDL", "GET /zuv/v1.0/services/Query HTTP/1.1\r\nHost: x\r\n\r\n", 405,
         "Allow: POST"},
        {"GET of a port with some query", "GET /zuv/v1.0/services/Profile?x=1 HTTP/1.1\r\nHost: x\r\n\r\n",
         405, "Allow: POST"},
        {"GET of the list", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, "/zuv/v1.0/services/Profile"},
        {"GET of a port's WSDL", "GET /zuv/v1.0/services/Profile?wsdl HTTP/1.1\r\nHost: [::1]:81\r\n\r\n",
         200, "location=\"http://[::1]:81/zuv/v1.0/services/Profile\""},
        {"GET of a WSDL from nowhere", "GET /zuv/v1.0/services/Profile?wSdL HTTP/1.0\r\n\r\n", 200,
         own_address},
        {"GET of a WSDL with markup for a host",
         "GET /zuv/v1.0/services/Profile?wsdl HTTP/1.1\r\nHost: x\"><y\r\n\r\n", 200, own_address},
        {"GET of a WSDL with a user for a host",
         "GET /zuv/v1.0/services/Profile?wsdl HTTP/1.1\r\nHost: a@b\r\n\r\n", 200, own_address},
        {"GET of a WSDL that the contract doesn't have", "GET /zuv/v1.0/services/Query?wsdl HTTP/1.1\r\n\r\n",
         405, ""},
        {"GET of a schema", "GET /zuv/v1.0/contract/common/common.xsd HTTP/1.1\r\n\r\n", 200, own_link},
        {"GET of the same by dots",
         "GET /zuv/x/../v1.0/contract/./profile/%2e%2E/common/c%6fmmon.xsd?x=../y HTTP/1.1\r\n\r\n", 200,
         own_link},
        {"GET by more dots than there are folders",
         "GET /../../zuv/v1.0/contract/common/common.xsd HTTP/1.1\r\n\r\n", 200, own_link},
        {"GET of no file of the contract", "GET /zuv/v1.0/contract/../type_ids.txt HTTP/1.1\r\n\r\n", 404,
         ""},
        {"GET with an encoded slash", "GET /zuv/v1.0/contract/common%2Fcommon.xsd HTTP/1.1\r\n\r\n", 404, ""},
        {"GET of no data by dots", "GET /zuv/v1.0/data/../../../etc/passwd HTTP/1.1\r\n\r\n", 404, ""},
        {"POST by dots",
         "POST /zuv/v1.0/data/../services/./Profile HTTP/1.1\r\nContent-Length: 4\r\n\r\n<a/>", 400, ""},
        {"GET of nothing", "GET /x HTTP/1.1\r\nHost: x\r\n\r\n", 404, ""},
        {"HEAD", "HEAD /zuv/v1.0/services/Profile HTTP/1.1\r\nHost: x\r\n\r\n", 200, ""},
        {"PUT", "PUT /zuv/v1.0/services/Profile HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 405, ""},
        {"DELETE", "DELETE /zuv/v1.0/services/Profile HTTP/1.1\r\n\r\n", 405, ""},
        {"an unknown method", "BREW /zuv/v1.0/services/Profile HTTP/1.1\r\n\r\n", 405, ""},
        {"a body announced too large", post("Profile", big), 413, ""},
        {"a body in chunks that turns out too large",
         "POST /zuv/v1.0/services/Profile HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n186A1\r\n" + big, 413,
         ""},
        {"an endless start line", "POST /" + big, 414, ""},
        {"an endless header", "POST /zuv/v1.0/services/Profile HTTP/1.1\r\nX: " + big, 400, ""},
    };
    for (const status_row &row : rows) {
        const raw_answer answer = exchange(service.port(), row.request);
        EXPECT_EQ(answer.status, row.status) << row.rule;
        EXPECT_NE((answer.head + answer.body).find(row.text), std::string::npos)
            << row.rule << '\n'
            << answer.head << answer.body;
    }
    EXPECT_EQ(service.stop(), 0);
}

TEST(Http, AsksForCredentialsWhenStartedWithAUser)
{
    service_process service({"--user", "ada", "--password", "open sesame"});
    const std::string good = "Authorization: Basic YWRhOm9wZW4gc2VzYW1l\r\n";
    const std::string wrong = "Authorization: Basic YWRhOm9wZW4gc2VzYW1m\r\n"; // last letter of the password
    const std::string longer = "Authorization: Basic YWRhOm9wZW4gc2VzYW1lZQ==\r\n";
    EXPECT_EQ(exchange(service.port(), post("Profile", soap11(CREATE), good)).status, 200);
    for (const std::string &refused :
         {std::string(), wrong, longer, std::string("Authorization: Basic ????\r\n"),
          std::string("Authorization: Basic YWRh\r\n")}) {
        const raw_answer answer = exchange(service.port(), post("Profile", soap11(CREATE), refused));
        EXPECT_EQ(answer.status, 401) << refused;
        EXPECT_TRUE(answer.has("WWW-Authenticate: Basic realm=\"zuv\"")) << answer.head;
    }
    EXPECT_EQ(exchange(service.port(), "GET / HTTP/1.1\r\n\r\n").status, 401);
    EXPECT_EQ(exchange(service.port(), "GET / HTTP/1.1\r\n" + good + "\r\n").status, 200);
}

TEST(Http, KeepsTheConnectionAsThePeerAsks)
{
    service_process service;
    raw_client client(service.port());
    for (int i = 0; i < 20; ++i) { // faults and pages included
        client.send(i % 3 == 1   ? post("Profile", unknown_get())
                    : i % 3 == 2 ? "GET / HTTP/1.1\r\n\r\n"
                                 : post("Profile", soap11(CREATE)));
        const raw_answer answer = client.receive();
        ASSERT_EQ(answer.status, i % 3 == 1 ? 500 : 200) << i;
        EXPECT_TRUE(answer.has("Connection: keep-alive"));
    }
    client.send(post("Profile", soap11(CREATE), "Connection: close\r\n"));
    EXPECT_TRUE(client.receive().has("Connection: close"));
    EXPECT_TRUE(client.ended());
}

TEST(Http, ServesPeersOfHttp10)
{
    for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"--chunked"}}) {
        service_process service(options);
        std::string request = post("Profile", soap11(CREATE));
        request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
        raw_client client(service.port());
        client.send(request);
        const raw_answer answer = client.receive();
        EXPECT_EQ(answer.status, 200);
        EXPECT_FALSE(answer.has("chunked"));
        EXPECT_TRUE(client.ended());
    }
}

TEST(Http, ReadsAndWritesChunks)
{
    service_process service({"--chunked", "--indent"});
    std::string request = "POST /zuv/v1.0/services/Profile HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const char c : soap11(CREATE))
        request += "1\r\n" + std::string(1, c) + "\r\n";
    raw_client client(service.port());
    for (int i = 0; i < 3; ++i) {
        client.send(request + "0\r\n\r\n");
        const raw_answer answer = client.receive();
        ASSERT_EQ(answer.status, 200) << i;
        EXPECT_TRUE(answer.has("Transfer-Encoding: chunked"));
        EXPECT_EQ(element_text(answer.body, "state"), "active");
        EXPECT_NE(answer.body.find("\n\t"), std::string::npos) << "indented";
    }
}

// A second request in the first one's wake can't be told from bytes that belong to nobody: the first is
// answered, and the connection ends.
TEST(Http, EndsAConnectionWithBytesBehindARequest)
{
    service_process service;
    for (const std::string &behind : {post("Profile", soap11(CREATE)), std::string("x")}) {
        raw_client client(service.port());
        client.send(post("Profile", soap11(CREATE)) + behind);
        const raw_answer answer = client.receive();
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.has("Connection: close"));
        EXPECT_TRUE(client.ended());
    }
}

TEST(Http, EndsSilentAndEndlessConnections)
{
    const std::string begun = post("Profile", soap11(CREATE)).substr(0, 300);
    for (const char *limit : {"--idle", "--request-time"}) {
        service_process service({limit, "1"});
        raw_client silent(service.port()), stalled(service.port());
        stalled.send(begun);
        EXPECT_EQ(stalled.receive().status, 408) << limit;
        EXPECT_TRUE(stalled.ended());
        if (limit == std::string("--idle")) {
            EXPECT_TRUE(silent.ended());
        }
        EXPECT_EQ(service.stop(), 0) << "a silent connection does not hold it up";
    }
}

TEST(Http, DoesNotStartWithoutWhatItNeeds)
{
    service_process first;
    service_process no_port({"--port", std::to_string(first.port())}),
        no_database({"--database", "/nowhere/x.db"});
    for (service_process *useless : {&no_port, &no_database}) {
        EXPECT_EQ(useless->port(), 0);
        EXPECT_EQ(useless->stop(), 1);
    }
}

// Whatever the umask is; what was there before stays as it was.
TEST(Http, KeepsItsFilesForTheirOwner)
{
    const auto mode_of = [](const std::string &path) {
        struct stat about = {};
        return stat(path.c_str(), &about) == 0 ? about.st_mode & 07777 : 0;
    };
    for (const mode_t mask : {mode_t{0}, mode_t{0277}}) {
        scratch_directory directory;
        const std::string fresh = directory.file("fresh.db"), old = directory.file("old.db");
        std::ofstream(old).close();
        std::filesystem::create_directory(old + "-data");
        chmod(old.c_str(), 0640);
        chmod((old + "-data").c_str(), 0750);
        const mode_t before = umask(mask);
        service_process one({"--database", fresh}), other({"--database", old});
        umask(before);
        EXPECT_EQ(exchange(one.port(), post("Profile", soap11(CREATE))).status, 200);
        for (const char *companion : {"", "-wal", "-shm"})
            EXPECT_EQ(mode_of(fresh + companion), 0600u) << companion << " with umask " << mask;
        EXPECT_EQ(mode_of(fresh + "-data"), 0700u) << mask;
        EXPECT_EQ(exchange(other.port(), post("Profile", soap11(CREATE))).status, 200);
        EXPECT_EQ(mode_of(old), 0640u) << mask;
        EXPECT_EQ(mode_of(old + "-data"), 0750u) << mask;
    }
}

TEST(Http, TraceHoldsTheBytes)
{
    scratch_directory directory;
    service_process service({"--trace", directory.file("trace")});
    EXPECT_EQ(exchange(service.port(), post("Profile", soap11(CREATE))).status, 200);
    EXPECT_EQ(service.stop(), 0);
    std::ifstream file(directory.file("trace"));
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(text.find("createRequest"), std::string::npos);
    EXPECT_NE(text.find("createResponse"), std::string::npos);
}
