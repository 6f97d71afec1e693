"""The service as an HTTP server: statuses, framings, versions, connections, and the files that it keeps."""
import json
import os
import resource
import stat
import subprocess
import tempfile
import unittest

import zuv
from by_hand import Connection, envelope, exchange, post, request, target

CREATE = envelope("Profile", request("create"))
CREATE_12 = envelope("Profile", request("create"), version=2)
UNKNOWN = envelope("Profile", request("get"), target("urn:nobody"))
PORT = "/zuv/v1.0/services/Profile"


def get(path, *headers, version="1.1", method="GET"):
    return "\r\n".join(["%s %s HTTP/%s" % (method, path, version), *headers, "", ""])


class http(unittest.TestCase):
    def test_the_status_says_what_became_of_a_request(self):
        big, schema = " " * 100001, "/zuv/v1.0/contract/common/common.xsd"
        with zuv.service("--max-body", "100000") as address:
            own_address, own_link = 'location="%s%s"' % (address, PORT), address + "/zuv/v1.0/contract/common/swaref.xsd"
            for rule, sent, status, *present in (
                    ("a response", post("Profile", CREATE), 200, "createResponse"),
                    ("a response in SOAP 1.2", post("Profile", CREATE_12), 200,
                     '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope"'),
                    ("a fault of the client in SOAP 1.1", post("Profile", UNKNOWN), 500, "faultcode>SOAP-ENV:Client<"),
                    ("an unknown operation", post("Profile", envelope("Profile", "<fly/>")), 500,
                     "Method 'fly' not implemented"),
                    ("the same in SOAP 1.2", post("Profile", envelope("Profile", "<fly/>", version=2)), 400,
                     "<protocol:Client.MalformedRequest"),
                    ("another namespace", post("Profile", envelope("Profile", "<c:createRequest/>")), 500, "not implemented"),
                    ("an empty Body", post("Profile", envelope("Profile", "")), 500, "<protocol:Client.MalformedRequest"),
                    ("malformed XML", post("Profile", "<a><b></a>"), 400, "<SOAP-ENV:Fault>"),
                    ("cut XML", post("Profile", CREATE[:200]), 400, "SOAP-ENV:Client"),
                    ("XML without SOAP", post("Profile", "<a/>"), 400, "faultstring"),
                    ("another envelope", post("Profile", '<x:Envelope xmlns:x="urn:x"/>'), 500, "VersionMismatch"),
                    ("no body", post("Profile", ""), 400, "faultstring"),
                    ("a header that must be understood",
                     post("Profile", '<E:Envelope xmlns:E="http://schemas.xmlsoap.org/soap/envelope/"><E:Header>'
                          '<u:x xmlns:u="urn:u" E:mustUnderstand="1"/></E:Header><E:Body/></E:Envelope>'), 500, "MustUnderstand"),
                    ("no HTTP", "hello\r\n\r\n", 400), ("XML without HTTP", "<a/>", 400),
                    ("another path", get("/somewhere", "Content-Length: 2", method="POST") + "xx", 404),
                    ("an unknown port", post("Nothing", CREATE), 404),
                    ("a query after the path", get(PORT + "?x=1", "Content-Length: 4", method="POST") + "<a/>", 400),
                    ("an absolute target", get("http://h" + PORT, "Content-Length: 4", method="POST") + "<a/>", 400),
                    ("a path by dots", get("/zuv/v1.0/data/../services/./Profile", "Content-Length: 4", method="POST") + "<a/>", 400),
                    ("GET of a port", get(PORT), 200, "<wsdl:portType"),
                    ("GET of a port without a WSDL", get("/zuv/v1.0/services/Query"), 405, "Allow: POST"),
                    ("GET of a port with some query", get(PORT + "?x=1"), 405, "Allow: POST"),
                    ("GET of the list", get("/"), 200, PORT),
                    ("GET of a WSDL", get(PORT + "?wsdl", "Host: [::1]:81"), 200, 'location="http://[::1]:81%s"' % PORT),
                    ("GET of a WSDL from nowhere", get(PORT + "?wSdL", version="1.0"), 200, own_address),
                    ("GET of a WSDL with markup for a host", get(PORT + "?wsdl", 'Host: x"><y'), 200, own_address),
                    ("GET of a WSDL with a user for a host", get(PORT + "?wsdl", "Host: a@b"), 200, own_address),
                    ("GET of a WSDL that isn't in the contract", get("/zuv/v1.0/services/Query?wsdl"), 405),
                    ("GET of a schema", get(schema), 200, own_link),
                    ("GET of the same by dots",
                     get("/zuv/x/../v1.0/contract/./profile/%2e%2E/common/c%6fmmon.xsd?x=../y"), 200, own_link),
                    ("GET by more dots than there are folders", get("/../.." + schema), 200, own_link),
                    ("GET of no file of the contract", get("/zuv/v1.0/contract/../type_ids.txt"), 404),
                    ("GET with an encoded slash", get("/zuv/v1.0/contract/common%2Fcommon.xsd"), 404),
                    ("GET of no data by dots", get("/zuv/v1.0/data/../../../etc/passwd"), 404),
                    ("GET of nothing", get("/x"), 404),
                    ("HEAD", get(PORT, method="HEAD"), 200),
                    ("PUT", get(PORT, "Content-Length: 1", method="PUT") + "x", 405),
                    ("DELETE", get(PORT, method="DELETE"), 405), ("an unknown method", get(PORT, method="BREW"), 405),
                    ("a body announced too large", post("Profile", big), 413),
                    ("a body in chunks that turns out too large",
                     get(PORT, "Transfer-Encoding: chunked", method="POST") + "186A1\r\n" + big, 413),
                    ("an endless start line", "POST /" + big, 414), ("an endless header", get(PORT, "X: " + big), 400)):
                with self.subTest(rule):
                    answer = exchange(address, sent)
                    self.assertEqual(answer.status, status, answer)
                    for text in present:
                        self.assertIn(text, answer)

    def test_strict_it_names_what_it_would_drop(self):
        common = "http://www.zuv.example/xmlns/b2b/zuv/v1.0"
        with zuv.service() as lenient, zuv.service("--strict") as strict:
            def check(rule, message, noted):
                self.assertEqual(exchange(lenient, post("Profile", message)).status, 200, rule)
                answer = exchange(strict, post("Profile", message))
                self.assertEqual(answer.first("subcode"), "Client.MalformedRequest" if noted else None, answer)
                for words in noted:
                    self.assertIn(words, answer.first("faultstring").replace("&apos;", "'"))
            for rule, content, noted in (
                    ("nothing wrong", "<profileAuthority>x</profileAuthority>", ()),
                    ("another namespace", "<c:profileAuthority>x</c:profileAuthority>",
                     ("'profileAuthority'", "namespace '%s'" % common, "expected '%s/Profile'" % common)),
                    ("no namespace", '<profileAuthority xmlns=""/>', ("no namespace", "expected '%s/Profile'" % common)),
                    ("deeper", "<c:credentials><c:nam/></c:credentials>", ("'nam'", "the contract has no element of this name")),
                    ("one of elsewhere", "<credentials/>", ("/Profile'", "expected '%s'" % common)),
                    ("a second one", 2 * "<profileAuthority/>", ("'profileAuthority'", "not expected in this place"))):
                check(rule, envelope("Profile", request("create", content)), noted)
            for rule, content, noted in (
                    ("nothing wrong", "<c:targetURI>urn:x</c:targetURI>", ()),
                    ("unknown", "<c:targetUri>urn:x</c:targetUri>", ("'targetUri'", "no element of this name")),
                    ("another namespace", "<targetURI>urn:x</targetURI>", ("/Profile'", "expected '%s'" % common)),
                    ("deeper", "<c:credentials><c:nam/></c:credentials>", ("'nam'",)),
                    ("a header of its own", '</c:header><x:any xmlns:x="urn:x"><x:deep/></x:any><c:header>',
                     ("'header'", "not once more")),
                    ("an extension", '</c:header><x:header xmlns:x="urn:x"><x:deep/></x:header><c:header xmlns:c="%s/x">' % common,
                     ("'header' of the namespace '%s/x'" % common, "expected '%s'" % common))):
                check(rule, envelope("Profile", request("create"), content), noted)
            after = post("Profile", envelope("Profile", request("create") + "<more/>"))
            self.assertEqual([exchange(one, after).status for one in (lenient, strict)], [200, 500])

    def test_credentials_are_asked_for_where_it_was_started_with_a_user(self):
        good = "Authorization: Basic YWRhOm9wZW4gc2VzYW1l"
        with zuv.service("--user", "ada", "--password", "open sesame") as address:
            self.assertEqual(exchange(address, post("Profile", CREATE, good)).status, 200)
            self.assertEqual([exchange(address, get("/", *more)).status for more in ([], [good])], [401, 200])
            for wrong in ([], [good[:-1] + "m"], [good + "ZQ=="], [good[:21] + "????"], [good[:21] + "YWRh"]):
                answer = exchange(address, post("Profile", CREATE, *wrong))
                self.assertEqual(answer.status, 401, wrong)
                self.assertIn('WWW-Authenticate: Basic realm="zuv"', answer)

    def test_a_connection_is_kept_as_the_peer_asks(self):
        with zuv.service() as address, Connection(address) as peer:
            for status, sent in 7 * [(200, post("Profile", CREATE)), (500, post("Profile", UNKNOWN)), (200, get("/"))]:
                answer = peer.send(sent).receive()
                self.assertEqual((answer.status, "Connection: keep-alive" in answer), (status, True), answer)
            self.assertIn("Connection: close", peer.send(post("Profile", CREATE, "Connection: close")).receive())
            self.assertTrue(peer.ended())

    def test_chunks_come_and_go_but_to_peers_of_http_1_0(self):
        with zuv.service("--chunked", "--indent") as address, Connection(address) as peer, Connection(address) as old:
            sent = get(PORT, "Transfer-Encoding: chunked", method="POST") + "".join("1\r\n%s\r\n" % c for c in CREATE) + "0\r\n\r\n"
            for _ in range(3):
                answer = peer.send(sent).receive()
                self.assertEqual((answer.status, "Transfer-Encoding: chunked" in answer, answer.first("state")),
                                 (200, True, "active"), answer)
                self.assertIn("\n\t", answer, "indented")
            answer = old.send(post("Profile", CREATE, version="1.0")).receive()
            self.assertEqual((answer.status, "chunked" in answer, old.ended()), (200, False, True), answer)

    def test_a_peer_that_waits_for_leave_gets_it_before_its_body(self):
        long = envelope("Profile", request("create", "<profileAuthority>%s</profileAuthority>" % (5000000 * "a")))
        with zuv.service() as address, Connection(address) as peer:
            for body, framing in (long, "Content-Length: %d" % len(long)), ("%x\r\n%s\r\n0\r\n\r\n" % (len(long), long),
                                                                           "Transfer-Encoding: chunked"):
                self.assertEqual(peer.send(get(PORT, "Expect: 100-continue", framing, method="POST")).receive().head,
                                 b"HTTP/1.1 100 Continue\r\n\r\n")
                answer = peer.send(body).receive()
                self.assertEqual((answer.status, len(answer.first("profileAuthority"))), (200, 5000000), framing)

    def test_a_connection_ends_with_bytes_after_a_request(self):
        """A second request right after the first can't be noted from bytes that belong to nobody: the first is answered."""
        with zuv.service() as address:
            for after in post("Profile", CREATE), b"x":
                with Connection(address) as peer:
                    answer = peer.send(post("Profile", CREATE) + after).receive()
                    self.assertEqual((answer.status, "Connection: close" in answer, peer.ended()), (200, True, True), answer)

    def test_silent_and_endless_connections_are_ended(self):
        for limit in "--idle", "--request-time":
            with zuv.service(limit, "1") as address, Connection(address) as silent, Connection(address) as stalled:
                answer = stalled.send(post("Profile", CREATE)[:300]).receive()
                self.assertEqual((answer.status, stalled.ended()), (408, True), limit)
                self.assertTrue(limit != "--idle" or silent.ended())
                # where it is open still, a silent connection does not hold up the service's end

    def test_descriptors_beyond_those_of_select_are_served(self):
        def use_up():
            resource.setrlimit(resource.RLIMIT_NOFILE, 2 * resource.getrlimit(resource.RLIMIT_NOFILE)[1:])
            for place in range(3, 1100):
                os.dup2(0, place)
        with zuv.service(close_fds=False, preexec_fn=use_up) as address:
            self.assertEqual(exchange(address, post("Profile", CREATE)).status, 200)

    def test_it_does_not_start_without_what_it_needs(self):
        with zuv.service() as address:
            port = address.rpartition(":")[2]
            for options, words in ((["--port", port], "can't listen on 127.0.0.1 port %s: Address already in use" % port),
                                   (["--port", "0", "--database", "/nowhere/x.db"], "/nowhere/x.db")):
                run = subprocess.run([zuv.SERVICE, *options], capture_output=True, text=True, timeout=zuv.LIMIT_S)
                self.assertEqual((run.returncode, run.stdout), (1, ""), run)
                self.assertIn(words, run.stderr)

    def test_its_addresses_are_printed_for_scripts_too(self):
        with subprocess.Popen([zuv.SERVICE, "--port", "0", "--json"], stdout=subprocess.PIPE) as program:
            try:
                printed = json.loads(program.stdout.readline())
                self.assertEqual(exchange(printed["address"], post("Profile", CREATE)).status, 200)
                self.assertEqual((len(printed["ports"]), printed["ports"]["Profile"]), (6, printed["address"] + PORT))
            finally:
                program.terminate()

    def test_its_files_are_for_their_owner_alone(self):
        """Whatever the umask is; what was there before stays as it was."""
        def mode(path):
            return stat.S_IMODE(os.stat(path).st_mode)
        for mask in 0, 0o277:
            with tempfile.TemporaryDirectory() as folder:
                fresh, old = (os.path.join(folder, name) for name in ("fresh.db", "old.db"))
                open(old, "w").close()
                os.chmod(old, 0o640)
                os.mkdir(old + "-data")
                os.chmod(old + "-data", 0o750)
                with zuv.service("--database", fresh, umask=mask) as one, zuv.service("--database", old, umask=mask) as other:
                    for address in one, other:
                        self.assertEqual(exchange(address, post("Profile", CREATE)).status, 200)
                    self.assertEqual([mode(fresh + more) for more in ("", "-wal", "-shm")], 3 * [0o600], oct(mask))
                    self.assertEqual([mode(fresh + "-data"), mode(old), mode(old + "-data")], [0o700, 0o640, 0o750], oct(mask))

    def test_a_trace_holds_the_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            with zuv.service("--trace", trace) as address:
                exchange(address, post("Profile", CREATE))
            with open(trace, encoding="utf-8") as file:
                text = file.read()
            self.assertTrue("createRequest" in text and "createResponse" in text, text)
