// client_test.cpp - the clients of include/zuv_client_pro/client.h: whose memory a result is, what a failure
// says, when a call is repeated, requests and responses without pointers by hand, attachments.
#include <chrono>

#include <zuv_client_pro/client.h>
#include <zuv_client_pro/client_attachment.h>
#include <zuv_client_pro/protocolProblemReport.h>
#include <zuv_client_pro/protocolStatusReport.h>

#include "support/call_wire.h"
#include "support/dime_bytes.h"
#include "support/scripted_server.h"
#include "support/socket_calls.h"

namespace {

using namespace std::chrono_literals;
using scripted::line;
using profile_result = zuv::result<protocolProfile__ProfileContent>;

template <class Client> struct wired {
    explicit wired(const zuv::options &wanted = {}, const char *endpoint = "http://peer.test/")
        : client(endpoint, wanted)
    {
        wire.carry(*client.context());
    }
    call_wire wire;
    Client client;
};

struct wired_client : wired<zuv::profile_client> {
    using wired::wired;
    profile_result get(const std::string &answer, const zuv::extras &how = zuv::extras::none())
    {
        wire.answers.push_back(answer);
        return client.get({}, how);
    }
};

std::string named_answer(const std::string &name)
{
    return http_answer(
        answer_envelope("<E:Header><c:header><c:transactionId>of " + name +
                        "</c:transactionId></c:header></E:Header><E:Body><p:getResponse><c:identity>"
                        "<c:type>organization</c:type><c:name>" +
                        name + "</c:name></c:identity></p:getResponse></E:Body>"));
}

std::string fault_answer(const std::string &code, const std::string &detail)
{
    return http_answer(answer_envelope("<E:Body><E:Fault><faultcode>E:" + code +
                                       "</faultcode><faultstring>no such thing</faultstring><detail>" +
                                       detail + "</detail></E:Fault></E:Body>"),
                       "500 Internal Server Error");
}

constexpr char NOT_FOUND[] =
    "<c:Client.ObjectNotFound><c:description>gone</c:description><c:detail><c:nestedFault "
    "xsi:type=\"c:Server.System\"><c:description>disk</c:description></c:nestedFault></c:detail>"
    "<c:uri>urn:a</c:uri><c:subcode>urn:s</c:subcode></c:Client.ObjectNotFound>";

std::string name_of(const profile_result &result)
{
    return zuv::text(result->identity != nullptr ? result->identity->name : nullptr, "(none)");
}

TEST(client_results, live_as_long_as_they_are_kept)
{
    std::vector<profile_result> kept;
    {
        wired_client wired;
        {
            const profile_result dropped = wired.get(named_answer("dropped"));
            EXPECT_EQ(name_of(dropped), "dropped");
        }
        EXPECT_EQ(wired.client.context()->instance_list, nullptr) << "freed with the result";
        profile_result first = wired.get(named_answer("first"));
        const profile_result failed = wired.get(fault_answer("Client", NOT_FOUND));
        kept.push_back(wired.get(named_answer("moved")));
        kept.push_back(std::move(first));
        EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): what is left of it
        EXPECT_EQ(name_of(first), "(none)");
        EXPECT_EQ(failed.failure().faults().at(0).as<protocol__Client_x002eObjectNotFound>()->uri.at(0),
                  "urn:a");
        EXPECT_STREQ(failed.failure().faults().at(0).subcode(), "urn:s");
        EXPECT_STREQ(failed.failure().fault_text(), "no such thing");
        kept.insert(kept.begin(), wired.get(named_answer("elsewhere")));
        std::thread([result = std::move(kept.front())] { EXPECT_EQ(name_of(result), "elsewhere"); }).join();
        EXPECT_EQ(wired.wire.opened, 1) << "results are kept, and the connection as well";
        kept.erase(kept.begin());
        wired.client = zuv::profile_client("http://other.test/"); // the former client has ended
    }
    auto last = std::make_unique<wired_client>();
    const profile_result outliving = last->get(named_answer("outliving"));
    last.reset();
    EXPECT_EQ(name_of(outliving), "outliving");
    EXPECT_EQ(name_of(kept.at(0)) + name_of(kept.at(1)), "movedfirst");
    EXPECT_STREQ(zuv::text(kept.at(0).header()->transactionId), "of moved");

    zuv::profile_client one("http://peer.test/"), two = std::move(one);
    const profile_result none = one.get({}); // NOLINT(bugprone-use-after-move): what its calls say
    EXPECT_EQ(none.failure().code(), SOAP_USER_ERROR);
    static_assert(!std::is_copy_constructible_v<zuv::profile_client> &&
                  !std::is_copy_constructible_v<profile_result>);
}

TEST(client_results, are_kept_or_refused_when_memory_runs_out)
{
    wired_client wired;
    wired.client.context()->pool_limit = 0; // so that a call allocates
    const profile_result kept = wired.get(named_answer("kept"));
    const auto refill = [&] {
        wired.wire.answers.assign(1, named_answer("next"));
        wired.wire.sent.clear();
    };
    refill();
    const _protocolProfile__getRequest request;
    const std::size_t refusals = failing_malloc::at_each_allocation(
        failing_malloc::refuse::one,
        [&] {
            const profile_result next = wired.client.get(request);
            EXPECT_EQ(next.failure().kind(), next ? zuv::failure_kind::none : zuv::failure_kind::memory);
            EXPECT_EQ(std::string(next.failure().advice()).empty(), static_cast<bool>(next));
        },
        [&](bool) {
            EXPECT_EQ(name_of(kept), "kept");
            refill();
        });
#if !defined(ZUV_SANITIZED) // whose operator new is never refused
    EXPECT_GE(refusals, 8U);
#else
    EXPECT_GE(refusals, 2U);
#endif
    auto ended = std::make_unique<wired_client>();
    const profile_result outliving = ended->get(named_answer("outliving"));
    failing_malloc::at_each_allocation(
        failing_malloc::refuse::one, [&] { ended.reset(); },
        [&](bool) { EXPECT_EQ(name_of(outliving), "outliving"); });
}

TEST(client_failures, say_what_happened_and_what_to_do)
{
    using kind = zuv::failure_kind;
    const std::tuple<const char *, std::string, int, kind, int, std::string> rows[] = {
        {"typed", fault_answer("Client", NOT_FOUND), SOAP_CLIENT_FAULT, kind::refused, 500,
         "Client.ObjectNotFound: gone, Server.System: disk, "},
        {"server", fault_answer("Server", ""), SOAP_SERVER_FAULT, kind::failed, 500, ""},
        {"other", fault_answer("Other", ""), SOAP_FAULT, kind::failed, 500, ""},
        {"login", http_answer("", "401 Unauthorized"), 401, kind::unauthorized, 401, ""},
        {"login at the proxy", http_answer("", "407 Proxy Authentication Required"), 407, kind::unauthorized,
         407, ""},
        {"no page", http_answer("<html/>", "404 Not Found"), 404, kind::http, 404, ""},
        {"gateway", http_answer("", "503 Service Unavailable"), 503, kind::failed, 503, ""},
        {"other element", http_answer(answer_envelope("<E:Body><p:x/></E:Body>")), SOAP_TAG_MISMATCH,
         kind::unreadable, 200, ""},
        {"too large", named_answer(std::string(5000, 'x')), SOAP_LENGTH, kind::too_large, 200, ""},
    };
    zuv::options small;
    small.max_message = 3000;
    for (const auto &[rule, answer, code, expected, status, described] : rows) {
        SCOPED_TRACE(rule);
        wired_client wired(small);
        const profile_result result = wired.get(answer);
        const zuv::failure &failure = result.failure();
        std::string faults;
        for (const zuv::fault_info &fault : failure.faults())
            faults += std::string(fault.name()) + ": " + fault.description() + ", ";
        EXPECT_FALSE(result);
        EXPECT_EQ(failure.code().value(), code);
        EXPECT_EQ(failure.kind(), expected);
        EXPECT_EQ(failure.http_status(), status);
        EXPECT_EQ(faults, described);
        EXPECT_TRUE(failure.message().starts_with("get failed: ")) << failure.message();
        EXPECT_TRUE(failure.message().ends_with(failure.advice()) && *failure.advice() != '\0');
        EXPECT_EQ(name_of(result), "(none)");
    }
    std::set<std::string> texts;
    for (const int code : {-1, 0, 8, 12, 13, 20, 28, 31, 45, 404, 999, 5000, static_cast<int>(SOAP_FORM)})
        texts.insert(zuv::error_category().message(code));
    EXPECT_EQ(texts.size(), 13U);
    EXPECT_STREQ(zuv::error_category().name(), "zuv");
    for (const std::string &text : texts)
        EXPECT_TRUE(!text.empty() && text.find('%') == text.npos && text.back() != ' ') << text;
    const profile_result unsent = zuv::profile_client("htps://x/").get({});
    EXPECT_EQ(unsent.failure().kind(), kind::request);
    EXPECT_TRUE(unsent.failure().message().ends_with("Change the request as the text says."));
    wired_client circle;
    const profile_result result = circle.get(fault_answer(
        "Client", "<c:Client id=\"a\"><c:detail><c:nestedFault href=\"#a\"/></c:detail></c:Client>"));
    EXPECT_LE(result.failure().faults().size(), 64U) << "of references in a circle";
    EXPECT_FALSE(result.failure().message().empty());
}

profile_result create_one(zuv::profile_client &client, const std::string &name = "call-1",
                          const zuv::extras &how = zuv::extras::none())
{
    protocolProfile__ProfileContent profile;
    protocol__Identity identity;
    std::string own = name;
    identity.name = &own;
    profile.identity = &identity;
    return client.create(profile, how);
}

// Scripts of a connection: what comes after the first request, or after the one that follows an answer.
using script = std::function<void(line &)>;

script after_request(const script &then)
{
    return [then](line &end) {
        end.request();
        then(end);
    };
}

script after_answer(const script &then)
{
    return [then](line &end) {
        end.send(scripted::answer_to(end.request()));
        after_request(then)(end);
    };
}

const script CLOSE = [](scripted::line &) {};
script no_way(const std::string &status)
{
    return [status](line &end) { end.send(http_answer("", status, "Connection: close\r\n")); };
}

const script STAY_SILENT = [](line &end) { end.await_end(); };

TEST(client_calls, are_repeated_only_if_the_request_was_not_taken)
{
    using kind = zuv::failure_kind;
    const std::tuple<const char *, script, bool, int, kind, int> rows[] = {
        {"kept and closed with the request", after_answer(CLOSE), false, 2, kind::none, 2},
        {"kept and reset with the request", after_answer([](auto &end) { end.reset(); }), false, 2,
         kind::none, 2},
        {"kept and closed after a byte", after_answer([](auto &end) { end.send("H"); }), false, 2,
         kind::broken, 1},
        {"kept and silent", after_answer(STAY_SILENT), false, 2, kind::out_of_time, 1},
        {"new and closed", after_request(CLOSE), false, 1, kind::broken, 1},
        {"new and closed, harmless", after_request(CLOSE), true, 1, kind::none, 2},
        {"new and silent, harmless", after_request(STAY_SILENT), true, 1, kind::none, 2},
        {"no way through a gateway", after_request(no_way("502 Bad Gateway")), false, 1, kind::failed, 1},
        {"no way yet, harmless", after_request(no_way("504 Gateway Timeout")), true, 1, kind::none, 2},
    };
    zuv::options brief;
    brief.recv_limit = 200ms;
    brief.retry.first_pause = 1ms;
    // first: the first connection; later ones are served well
    for (const auto &[rule, first, repeatable, calls, expected, connections] : rows) {
        SCOPED_TRACE(rule);
        const scripted::server peer(first);
        zuv::profile_client client("http://127.0.0.1:" + std::to_string(peer.port()) + "/", brief);
        zuv::extras how;
        if (repeatable)
            how.repeatable();
        for (int left = calls; left > 1; --left)
            EXPECT_EQ(name_of(create_one(client, "call-1", how)), "call-1");
        const profile_result last = create_one(client, "call-1", how);
        EXPECT_EQ(last.failure().kind(), expected) << last.failure().message();
        EXPECT_EQ(peer.connections(), connections);
    }
}

TEST(client_calls, wait_between_attempts_within_the_total_limit)
{
    using std::chrono::steady_clock;
    const int port = loopback::bound_socket().port(); // nothing listens there
    for (const auto &[total, attempts] : {std::pair(0ms, 4), std::pair(10ms, 1)}) {
        zuv::options wanted;
        wanted.total_limit = total;
        wanted.retry = {4, 40ms, 80ms};
        const auto began = steady_clock::now();
        const profile_result result =
            zuv::profile_client("http://127.0.0.1:" + std::to_string(port) + "/", wanted).get({});
        EXPECT_EQ(result.failure().kind(), zuv::failure_kind::no_connection);
        EXPECT_EQ(result.failure().attempts(), attempts);
        EXPECT_TRUE(attempts == 1 || steady_clock::now() - began >= 100ms) << "half of 40, 80 and 80";
    }
}

class client_reports : public tls_peers::tls_test {};

zuv::options trusting()
{
    zuv::options wanted;
    wanted.ca_file = tls_peers::ca().ca_file();
    wanted.system_ca = false;
    wanted.retry.attempts = 1;
    return wanted;
}

TEST_F(client_reports, follow_a_call_on_a_new_connection_and_on_a_kept_one)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        const scripted::server peer(scripted::serve_well, tls);
        zuv::profile_client client(peer.endpoint(), trusting());
        EXPECT_EQ(client.report().total_time, -1);
        EXPECT_STREQ(client.report().peer, "");
        EXPECT_EQ(name_of(create_one(client)), "call-1");
        const soap_report first = client.report();
        EXPECT_TRUE(0 <= first.lookup_time && first.lookup_time <= first.connect_time);
        EXPECT_TRUE(tls ? first.connect_time <= first.tls_time && first.tls_time <= first.first_byte_time
                        : first.tls_time == -1 && first.connect_time <= first.first_byte_time);
        EXPECT_LE(first.first_byte_time, first.total_time);
        EXPECT_EQ(name_of(create_one(client)), "call-1");
        const soap_report &second = client.report();
        EXPECT_TRUE(second.lookup_time == -1 && second.connect_time == -1 && second.tls_time == -1);
        for (const soap_report *one : {&first, &second}) {
            EXPECT_EQ(one->reused, one == &second);
            EXPECT_EQ(one->addresses_tried, one == &first ? 1 : 0);
            EXPECT_EQ(one->peer, "127.0.0.1:" + std::to_string(peer.port()));
            EXPECT_TRUE(std::string(one->local).starts_with("127.0.0.1:"));
            EXPECT_EQ(one->http_status, 200);
            EXPECT_EQ(one->ended_by, ENDED_BY_NOTHING);
            EXPECT_EQ(one->plain_received, scripted::answer_body("call-1").size());
            EXPECT_TRUE(one->plain_sent > 500 && one->wire_received > one->plain_received);
            EXPECT_EQ(one->wire_sent > one->plain_sent, tls);
            EXPECT_STREQ(one->tls_version, tls ? "TLSv1.3" : "");
            EXPECT_EQ(*one->tls_cipher != '\0', tls);
            EXPECT_STREQ(one->certificate_subject, tls ? "CN=peer.test,O=Test" : "");
            EXPECT_STREQ(one->certificate_issuer, tls ? "CN=Test authority,O=Test" : "");
            EXPECT_EQ(one->certificate_not_after > std::time(nullptr), tls);
            EXPECT_STREQ(one->certificate_refusal, "");
        }
        zuv::profile_client moved = std::move(client);
        EXPECT_EQ(client.report().total_time, -1); // NOLINT(bugprone-use-after-move): what it says then
        EXPECT_EQ(moved.report().http_status, 200);
    }
}

TEST_F(client_reports, and_texts_say_what_ended_a_call)
{
    using options = zuv::options;
    using text = std::string;
    constexpr std::size_t LARGE = 1 << 24;
    std::atomic<bool> over = false; // the call, for a peer that neither reads nor ends
    const auto slow_to_send = [](options &wanted, text &) { wanted.send_limit = 50ms; };
    const struct {
        const char *rule;
        bool tls;
        soap_ending ended_by;
        const char *words;
        script first;
        std::function<void(options &wanted, text &endpoint)> change = {};
        const char *refusal = "";
        std::size_t length = 6; // of the name in the request
    } rows[] = {
        {"closed", false, ENDED_BY_PEER, "The peer closed the connection without an answer",
         after_request(CLOSE)},
        {"closed under TLS", true, ENDED_BY_PEER, "The peer closed the connection without an answer",
         after_request(CLOSE)},
        {"closed in the answer", false, ENDED_BY_PEER,
         "The peer closed the connection before the end of its answer",
         [](line &end) { end.send(scripted::answer_to(end.request()).substr(0, 300)); }},
        {"silent", false, ENDED_BY_RECV_LIMIT, "timed out (50000us receive delay)", STAY_SILENT,
         [](options &wanted, text &) { wanted.recv_limit = 50ms; }},
        {"silent for the whole call", true, ENDED_BY_CALL_LIMIT, "call limit", STAY_SILENT,
         [](options &wanted, text &) { wanted.total_limit = 200ms; }},
        {"reads nothing of a large request", false, ENDED_BY_SEND_LIMIT, "(50000us send delay)",
         [&](line &) { over.wait(false); }, slow_to_send, "", LARGE},
        {"reads nothing under TLS", true, ENDED_BY_SEND_LIMIT, "(50000us send delay)",
         [&](line &) { over.wait(false); }, slow_to_send, "", LARGE},
        {"ends while a large request is sent", false, ENDED_BY_PEER,
         "End of file or no input: ", [](line &end) { end.bytes(100000); }, nullptr, "", LARGE},
        {"an alert for a handshake", false, ENDED_BY_NOTHING,
         "alert handshake failure: SSL_connect error in tcp_connect()",
         [](line &end) { end.send(text("\x15\x03\x03\x00\x02\x02\x28", 7)); },
         [](options &, text &endpoint) { endpoint.insert(4, "s"); }},
        {"another answer", false, ENDED_BY_NOTHING, "not a SOAP message: it is of type text/html",
         after_request([](line &end) {
             end.send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=x\r\n\r\n<html></html>");
         })},
        {"no TLS there", false, ENDED_BY_NOTHING,
         "the peer doesn't speak TLS on this port, which may be one for http",
         [](line &end) { end.bytes(100), end.send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
         [](options &, text &endpoint) { endpoint.insert(4, "s"); }},
        {"untrusted", true, ENDED_BY_NOTHING, "certificate verify failed", scripted::serve_well,
         [](options &wanted, text &) { wanted.ca_file = ""; }, "unable to get local issuer certificate"},
        {"another host", true, ENDED_BY_NOTHING, "host name mismatch", scripted::serve_well,
         [](options &, text &endpoint) { endpoint.replace(8, 9, "127.0.0.1"); },
         "127.0.0.1 was asked for, the certificate is for peer.test"},
        {"no such authority", true, ENDED_BY_NOTHING,
         "Can't read CA file: /none.pem: No such file or directory", scripted::serve_well,
         [](options &wanted, text &) { wanted.ca_file = "/none.pem"; }},
        {"no proxy there", false, ENDED_BY_NOTHING,
         "The HTTP proxy 127.0.0.1:1 can't be reached: Connection refused", scripted::serve_well,
         [](options &wanted, text &) { wanted.proxy = "127.0.0.1:1"; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rule);
        over = false;
        const scripted::server peer(row.first, row.tls);
        zuv::options wanted = trusting();
        std::string endpoint = peer.endpoint();
        if (row.change)
            row.change(wanted, endpoint);
        zuv::profile_client client(endpoint, wanted);
        const profile_result result = create_one(client, std::string(row.length, 'x'));
        over = true;
        over.notify_all();
        EXPECT_EQ(client.report().ended_by, row.ended_by);
        EXPECT_THAT(result.failure().message(), HasSubstr(row.words));
        EXPECT_EQ(std::string(client.report().certificate_refusal).substr(0, std::strlen(row.refusal)),
                  row.refusal);
        EXPECT_EQ(std::string(client.report().certificate_subject) == "CN=peer.test,O=Test",
                  row.tls && wanted.ca_file != "/none.pem");
    }
}

TEST_F(client_reports, name_addresses_of_ipv6)
{
    soap listening;
    if (soap_bind(&listening, "::1", 0, 1) < 0)
        GTEST_SKIP() << "no IPv6";
    const std::string address = "[::1]:" + std::to_string(loopback::port_of(listening.master_socket));
    zuv::options wanted = trusting();
    wanted.recv_limit = 50ms;
    zuv::profile_client client("http://" + address, wanted);
    EXPECT_EQ(client.get({}).failure().kind(), zuv::failure_kind::out_of_time);
    EXPECT_EQ(client.report().peer, address);
    EXPECT_TRUE(std::string(client.report().local).starts_with("[::1]:"));
}

std::atomic<soap *> signalled; // what is cancelled; armed before it is here

TEST_F(client_reports, of_calls_that_are_cancelled_wherever_they_wait)
{
    static std::function<void()> cancel; // of the row
    const script cancelled = [](line &end) {
        cancel();
        end.await_end();
    };
    const script begun = [&](line &end) {
        end.bytes(1);
        cancelled(end);
    };
    const struct {
        const char *rule;
        bool tls, by_signal;
        std::size_t length; // of the name in the request
        script first;
    } rows[] = {
        {"for the answer", false, false, 6, after_request(cancelled)},
        {"for the answer under TLS, by a signal", true, true, 6, after_request(cancelled)},
        {"for a reader", false, false, std::size_t{1} << 24, begun},
        {"for the handshake", false, true, 6, begun},
        {"for the next attempt", false, false, 6, after_request([](line &end) {
             end.send(http_answer("", "503 Later", "Connection: close\r\n"));
             end.await_end();
             cancel();
         })},
    };
    struct sigaction action {
    }, before;
    action.sa_handler = [](int) { soap_cancel(signalled); };
    sigaction(SIGUSR1, &action, &before);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rule);
        const pthread_t caller = pthread_self();
        std::atomic<bool> done = false;
        cancel = [&] {
            if (row.by_signal)
                pthread_kill(caller, SIGUSR1);
            else
                EXPECT_TRUE(soap_cancel(signalled));
            done = true;
            done.notify_one();
        };
        const scripted::server peer(row.first, row.tls);
        std::string endpoint = peer.endpoint();
        if (std::strcmp(row.rule, "for the handshake") == 0)
            endpoint.insert(4, "s");
        zuv::options wanted = trusting();
        wanted.connect_limit = wanted.send_limit = wanted.recv_limit = wanted.total_limit = 0s;
        wanted.retry = {2, 60s, 60s};
        zuv::profile_client client(endpoint, wanted);
        for (int times = 0; times < 2; ++times)
            ASSERT_EQ(soap_cancel_arm(client.context()), SOAP_OK);
        signalled = client.context();
        const auto began = std::chrono::steady_clock::now();
        const profile_result result =
            create_one(client, std::string(row.length, 'x'), zuv::extras().repeatable());
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        done.wait(false); // soap_cancel must have returned before the client ends
        EXPECT_EQ(result.failure().kind(), zuv::failure_kind::cancelled);
        EXPECT_THAT(result.failure().message(), HasSubstr("The call was cancelled"));
        EXPECT_EQ(client.report().ended_by, ENDED_BY_CANCEL);
        EXPECT_FALSE(soap_cancel(signalled)) << "nothing runs";
        if (endpoint == peer.endpoint()) {
            EXPECT_EQ(name_of(create_one(client)), "call-1") << "the client is usable afterwards";
        }
    }
    sigaction(SIGUSR1, &before, nullptr);
}

TEST(client_options, reach_the_context)
{
    zuv::options wanted;
    wanted.connect_limit = 3s;
    wanted.recv_limit = 2h;
    wanted.ca_file = "ca.pem";
    wanted.user = "ada";
    wanted.password = "secret";
    wanted.proxy = "http://bob:p%40ss@proxy.test:3128/";
    wanted.trace = "/tmp/a.b/calls";
    const zuv::profile_client made("http://peer.test/", wanted);
    wired_client to_memory(made.settings());
    soap *const ctx = to_memory.client.context();
    EXPECT_EQ(ctx->connect_timeout, -3000000);
    EXPECT_EQ(ctx->recv_timeout, 7200);
    EXPECT_EQ(ctx->tls_flags, TLS_VERIFY_PEER | TLS_STRICT_HOST_CHECK);
    EXPECT_STREQ(ctx->tls_ca_file, "ca.pem");
    EXPECT_STREQ(ctx->proxy_host, "proxy.test");
    EXPECT_EQ(ctx->proxy_port, 3128);
    EXPECT_EQ(ctx->wait_with_poll, 1);
    EXPECT_EQ(made.endpoint(), "http://peer.test/");
    EXPECT_STREQ(ctx->proxy_password, "p@ss");
    EXPECT_EQ(made.trace_file() + to_memory.client.trace_file(), "/tmp/a.b/calls-1/tmp/a.b/calls-2");
    protocol__Header record;
    std::string transaction = "t-1";
    record.transactionId = &transaction;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(
            to_memory.get(named_answer("x"), zuv::extras().header(record).target("urn:doc").repeatable()));
        EXPECT_THAT(to_memory.wire.sent, HasSubstr("transactionId>t-1<"));
        EXPECT_THAT(to_memory.wire.sent, HasSubstr("Authorization: Basic YWRhOnNlY3JldA=="));
        EXPECT_THAT(to_memory.wire.sent, HasSubstr("targetURI>urn:doc<"));
        to_memory.wire.sent.clear();
    }
    wanted.compression = wanted.chunked = wanted.strict_reading = wanted.trace_times = true;
    wanted.keep_alive = wanted.strict_check = false;
    wired_client changed(wanted);
    EXPECT_EQ(changed.client.context()->output_mode, MODE_UTF_STRINGS | MODE_DEFLATE | MODE_CHUNKED);
    EXPECT_EQ(changed.client.context()->input_mode, MODE_UTF_STRINGS | MODE_STRICT);
    EXPECT_EQ(changed.client.context()->tls_flags, TLS_VERIFY_PEER);
}

TEST(client_options, take_the_proxy_of_the_environment_when_asked)
{
    setenv("http_proxy", "http://plain.test:1", 1);
    setenv("https_proxy", "[::1]:2", 1);
    setenv("no_proxy", "exempt.test, .domain.test,ported.test:8080", 1);
    const std::tuple<const char *, const char *, int> rows[] = {
        {"http://a.test/", "plain.test", 1},
        {"HTTPS://a.test/", "::1", 2},
        {"http://exempt.test:7/x", "(null)", 0},
        {"http://EXEMPT.test", "(null)", 0},
        {"http://a.domain.test/", "(null)", 0},
        {"http://notdomain.test/", "plain.test", 1},
        {"http://ported.test:8080/", "(null)", 0},
        {"http://ported.test/", "plain.test", 1},
        {"http://a.test/ https://b.test/", "plain.test", 1},
    };
    zuv::options wanted;
    wanted.proxy_from_environment = true;
    for (const auto &[endpoint, host, port] : rows) {
        zuv::profile_client client(endpoint, wanted);
        EXPECT_EQ(text_of(client.context()->proxy_host), host) << endpoint;
        EXPECT_EQ(port == 0 ? 0 : client.context()->proxy_port, port);
    }
    EXPECT_EQ(zuv::profile_client("http://a.test/").context()->proxy_host, nullptr) << "not asked";
    const std::tuple<const char *, const char *, const char *> named[] = {
        {"::1", "::1", "(null)"}, {"A%4a%4x%:p@p.test:65535", "p.test", "AJ%4x%"}};
    for (const auto &[proxy, host, user] : named) {
        wanted.proxy = proxy;
        zuv::profile_client client("http://a.test/", wanted);
        EXPECT_EQ(text_of(client.context()->proxy_host), host);
        EXPECT_EQ(text_of(client.context()->proxy_user), user);
    }
    for (const char *const nonsense : {"p.test:65536", "p.test:8x0", "p.test:-1", "p.test:999999999999"}) {
        wanted.proxy = nonsense;
        EXPECT_EQ(zuv::profile_client("http://a.test/", wanted).get({}).failure().kind(),
                  zuv::failure_kind::request)
            << nonsense;
    }
    for (const char *name : {"http_proxy", "https_proxy", "no_proxy"})
        unsetenv(name);
}

TEST(client_documents, own_what_members_are_set_to)
{
    protocolProfile__ProfileContent profile;
    std::string own = "own";
    {
        zuv::document outer;
        zuv::set(zuv::make(profile.identity).name, "outer");
        {
            const zuv::document inner;
            protocol__Identity passing;
            zuv::set(passing.name, std::string_view("inner and more").substr(0, 5));
            EXPECT_EQ(*passing.name, "inner");
        }
        zuv::make(profile.identity).uuid = &own;
        zuv::set(profile.identity->uuid, "new");
        zuv::set(profile.identity->type, protocol__IdentityType::organization);
        zuv::set(zuv::add(profile.contact).name, "Ada");
        EXPECT_EQ(own, "own") << "what was there may be shared";
        EXPECT_STREQ(zuv::text(zuv::get(zuv::first(profile.contact)->name)), "Ada");
        EXPECT_EQ(zuv::get(profile.identity->type).value_or(protocol__IdentityType{}),
                  protocol__IdentityType::organization);
        EXPECT_STREQ(zuv::text(profile.identity->name), "outer");
    }
    protocol__Identity of_thread;
    zuv::set(of_thread.name, "until the thread ends");
    EXPECT_STREQ(zuv::text(of_thread.name), "until the thread ends");
}

TEST(client_documents, read_what_is_absent_as_empty)
{
    wired_client wired;
    const profile_result result =
        wired.get(http_answer(answer_envelope("<E:Body><p:getResponse/></E:Body>")));
    ASSERT_TRUE(result);
    EXPECT_STREQ(zuv::text(zuv::first(result->thisURI), "(no URI)"), "(no URI)");
    EXPECT_STREQ(zuv::text(zuv::get(result->identity)->name, "?"), "?");
    EXPECT_FALSE(zuv::get(zuv::get(result->identity)->operatingPlatform));
    EXPECT_FALSE(zuv::first(result->profile)->state);
    EXPECT_FALSE(result.header());
    EXPECT_TRUE(result.attachments().empty());
}

constexpr char STATUS_ANSWER[] = "<E:Body><p:createResponse/></E:Body>";

TEST(client_attachments, pass_between_files_memory_and_functions)
{
    const std::string sent_file = testing::TempDir() + "client_sent",
                      into = testing::TempDir() + "client_got";
    std::ofstream(sent_file) << "of the file";
    const std::string body = answer_envelope(STATUS_ANSWER, ENVELOPE_11, "StatusReport");
    const std::string mime =
        "--B\r\nContent-Type: text/xml\r\nContent-ID: <m>\r\n\r\n" + body +
        "\r\n--B\r\nContent-ID: <one>\r\n\r\nfirst bytes\r\n--B\r\nContent-ID: <two>\r\n\r\n"
        "second\r\n--B--\r\n";
    using namespace dime_bytes;
    const std::string dime = record(MB, URI, "m", ENVELOPE_11, body) +
                             record(0, MEDIA, "one", "a/b", "first bytes") +
                             record(ME, MEDIA, "two", "a/b", "second");
    const auto answer_of = [](const std::string &type, const std::string &content) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
    };
    for (const auto form :
         {zuv::attachment_form::mtom, zuv::attachment_form::mime, zuv::attachment_form::dime}) {
        SCOPED_TRACE(static_cast<int>(form));
        const std::string answer =
            form == zuv::attachment_form::dime
                ? answer_of("application/dime", dime)
                : answer_of("multipart/related; boundary=B; start=\"<m>\"; type=\"text/xml\"", mime);
        wired<zuv::status_report_client> to_memory;
        auto &[wire, client] = to_memory;
        std::uint64_t reported = 0, kept = 0;
        int asked = 0;
        std::string second;
        zuv::attachments files;
        files.form(form)
            .send(zuv::file_part(
                sent_file, [&](std::uint64_t done, std::uint64_t total) { reported = done * 100 + total; }))
            .send(zuv::memory_part("of the memory"))
            .receive([&](const zuv::received_part &about) {
                return about.id.find("one") != about.id.npos
                           ? zuv::to_file(into, [&](std::uint64_t done, std::uint64_t) { kept = done; })
                           : zuv::to_callback([&second](const char *data, std::size_t size) {
                                 second.append(data, size);
                                 return true;
                             });
            });
        wire.answers.push_back(answer);
        const protocolStatusReport__StatusReportContent report;
        zuv::extras how;
        const auto result = client.create(report, how.carry(files));
        ASSERT_TRUE(result) << result.failure().message();
        EXPECT_EQ(reported, 1111U);
        EXPECT_EQ(second, "second");
        EXPECT_EQ(file_content(into), "first bytes");
        EXPECT_EQ(kept, 11U);
        EXPECT_EQ(result.attachments().size(), 2U);
        for (const char *const part : {"of the file", "of the memory"})
            EXPECT_THAT(wire.sent, HasSubstr(part));

        // A response that breaks off leaves the file as it was; the part that was sent is asked for once.
        wire.answers.push_back(answer.substr(0, answer.find("second")));
        zuv::attachments once;
        once.form(form)
            .send(zuv::callback_part(
                [&](char *buffer, std::size_t) { return asked++ == 0 ? (*buffer = 'x', 1U) : 0U; }))
            .receive([&](const zuv::received_part &) { return zuv::to_file(into); });
        EXPECT_FALSE(client.create(report, zuv::extras().repeatable().carry(once)));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(file_content(into), "first bytes");
        EXPECT_FALSE(std::filesystem::exists(into + ".part"));

        // What can't be kept ends the call, says why, and leaves no file.
        const std::string folder = into + ".d", full = into + ".full";
        std::filesystem::create_directory(folder);
        std::filesystem::create_symlink("/dev/full", full + ".part");
        for (const auto &[refused, words] :
             {std::pair(zuv::to_file("/nowhere/at/all"), "attachment: /nowhere/at/all"),
              std::pair(zuv::to_file(folder), "client_got.d"),
              std::pair(zuv::to_file(full), "client_got.full"),
              std::pair(zuv::to_callback([](const char *, std::size_t) { return false; }),
                        "doesn't want it")}) {
            wire.answers.assign(1, answer);
            zuv::attachments unwanted;
            unwanted.form(form).receive([&sink = refused](const zuv::received_part &about) {
                return about.id.find("one") != about.id.npos ? sink : zuv::sink();
            });
            const auto failed = client.create(report, zuv::extras().carry(unwanted));
            ASSERT_FALSE(failed) << words;
            EXPECT_THAT(failed.failure().message(), HasSubstr(words));
        }
        for (const std::string &made : {folder + ".part", full + ".part", full})
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made))) << made;
        std::filesystem::remove(folder);

        // Without extras the same client sends plain messages, and what comes is kept in memory.
        wire.sent.clear();
        wire.answers.assign(1, answer);
        const auto plain = client.create(report);
        ASSERT_TRUE(plain) << plain.failure().message();
        EXPECT_THAT(wire.sent, Not(HasSubstr("multipart")));
        EXPECT_THAT(wire.sent, Not(HasSubstr("chunked")));
        EXPECT_EQ(plain.attachments().at(1).content, "second");
    }
    zuv::attachments missing;
    missing.send(zuv::file_part("/nowhere/at/all"));
    wired_client wired;
    EXPECT_EQ(wired.get("", zuv::extras().carry(missing)).failure().kind(), zuv::failure_kind::request);
    EXPECT_EQ(wired.wire.opened, 0) << "nothing is sent";
    wired.wire.answers.clear();
    EXPECT_TRUE(wired.get(named_answer("x"))) << "the client is usable afterwards";
    std::remove(sent_file.c_str());
    std::remove(into.c_str());
}

TEST(client_ports, call_a_port_without_a_proxy_class)
{
    wired<zuv::problem_report_client> to_memory;
    auto &[wire, client] = to_memory;
    wire.answers.push_back(http_answer(
        answer_envelope("<E:Body><p:submitResponse><p:title>slow</p:title></p:submitResponse></E:Body>",
                        ENVELOPE_11, "ProblemReport")));
    const auto result = client.submit(protocolProblemReport__ProblemReportContent());
    ASSERT_TRUE(result) << result.failure().message();
    EXPECT_STREQ(zuv::text(result->title), "slow");
    EXPECT_THAT(wire.sent, HasSubstr("submitRequest"));
}

} // namespace
