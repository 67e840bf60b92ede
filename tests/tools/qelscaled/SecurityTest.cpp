// qelscaled's gate and limits: the token, foreign origins and hosts, sizes,
// slow clients, and what refuses to start.
#include <gtest/gtest.h>

#include "LoopbackAddresses.h"
#include "ServiceTestSupport.h"

namespace {

using namespace qelscaled_test;
using namespace std::chrono_literals;

// The token file ends in a newline, yet the bare token is accepted, so the newline is not part of
// the token. Health and the page at "/" answer without the token; each case below must answer 401
// without it and with a wrong one, and anything but 401 with the right one.
TEST(Token, EveryApiRequestButHealthNeedsIt) {
    TempDir dir;
    WriteFile(dir / "token", "s3cret-token\n");
    ScaleService fixture({}, {"--token-file", dir / "token"});
    const int port = fixture.Port();
    EXPECT_EQ(Http(port, "GET", "/api/v1/health").status, 200);
    EXPECT_EQ(Http(port, "GET", "/").status, 200);
    struct Case {
        const char* method;
        const char* target;
    };
    for (const Case& c : {Case{"GET", "/api/v1/scales"}, Case{"GET", "/api/v1/scales/scale/weight"},
                          Case{"POST", "/api/v1/scales/scale/tare"}, Case{"GET", "/metrics"},
                          Case{"GET", "/api/v1/scales/nope"}}) {
        const HttpReply bare = Http(port, c.method, c.target);
        EXPECT_EQ(bare.status, 401) << c.target;
        EXPECT_EQ(Json(bare.body)["error"].toString(), "unauthorized");
        EXPECT_EQ(bare.Header("www-authenticate"), "Bearer");
        EXPECT_EQ(Http(port, c.method, c.target, {"Authorization: Bearer wrong-token!"}).status,
                  401)
            << c.target;
        EXPECT_NE(Http(port, c.method, c.target, {"Authorization: Bearer s3cret-token"}).status,
                  401)
            << c.target;
    }
    // The stream without a token is refused in the handshake, while the token as an access_token
    // query parameter is accepted.
    WebSocketClient withoutToken(port, "/api/v1/scales/scale/weight/stream");
    EXPECT_EQ(withoutToken.Handshake().status, 401);
    WebSocketClient browser(port, "/api/v1/scales/scale/weight/stream?access_token=s3cret-token");
    EXPECT_EQ(browser.Handshake().status, 101);
}

// Each refusal exits with code 2 and a message. Listening on all addresses needs a token, a token
// file readable by others (0644) is refused with a chmod hint, and a password written into the
// archive URL is refused as well.
TEST(Token, BeyondLoopbackTheServiceRefusesToStartWithoutOne) {
    TempDir dir;
    std::string log;
    EXPECT_EQ(ServiceProcess::RunToEnd({"--tcp", "127.0.0.1:1", "--listen", "0.0.0.0:0"}, &log), 2);
    EXPECT_NE(log.find("without a token"), std::string::npos) << log;

    WriteFile(dir / "open-token", "token\n", 0644);
    log.clear();
    EXPECT_EQ(ServiceProcess::RunToEnd({"--tcp", "127.0.0.1:1", "--listen", "0.0.0.0:0",
                                        "--token-file", dir / "open-token"},
                                       &log),
              2);
    EXPECT_NE(log.find("chmod 600"), std::string::npos) << log;

    log.clear();
    EXPECT_EQ(ServiceProcess::RunToEnd(
                  {"--tcp", "127.0.0.1:1", "--archive", "postgresql://user:pw@127.0.0.1/db"}, &log),
              2);
    EXPECT_NE(log.find("password"), std::string::npos) << log;
}

// A foreign origin may not send commands (403 forbidden). Its reads are answered but carry no CORS
// header for the browser. The service's own origin and the listed one may send commands, and only
// the listed one gets the header echoed back.
TEST(Origin, ForeignPagesCannotCommandNorReadButListedOnesMay) {
    ScaleService fixture({}, {"--allow-origin", "https://shop.example.com"});
    const int port = fixture.Port();
    const HttpReply tare =
        Http(port, "POST", "/api/v1/scales/scale/tare", {"Origin: http://evil.example"});
    EXPECT_EQ(tare.status, 403);
    EXPECT_EQ(Json(tare.body)["error"].toString(), "forbidden");
    const HttpReply read = Http(port, "GET", "/api/v1/scales", {"Origin: http://evil.example"});
    EXPECT_EQ(read.status, 200);
    EXPECT_FALSE(read.Has("access-control-allow-origin"));

    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Http(port, "POST", "/api/v1/scales/scale/zero", {own}).status, 200);

    const std::string shop = "Origin: https://shop.example.com";
    const HttpReply listed = Http(port, "POST", "/api/v1/scales/scale/zero", {shop});
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.Header("access-control-allow-origin"), "https://shop.example.com");
    // The preflight for a listed origin answers 204 and names POST; the same preflight from a
    // foreign origin gets 403.
    const HttpReply preflight = Http(port, "OPTIONS", "/api/v1/scales/scale/tare",
                                     {shop, "Access-Control-Request-Method: POST"});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_NE(preflight.Header("access-control-allow-methods").find("POST"), std::string::npos);
    EXPECT_EQ(
        Http(port, "OPTIONS", "/api/v1/scales/scale/tare", {"Origin: http://evil.example"}).status,
        403);
}

// The connection comes from loopback, but its Host names a foreign name, and that alone is refused
// with 403.
TEST(Origin, ANameReboundToLoopbackIsRefused) {
    ScaleService fixture({});
    Connection connection("127.0.0.1", fixture.Port());
    connection.Send(
        "GET /api/v1/scales HTTP/1.1\r\nHost: evil.example:8321\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ParseReply(connection.ReadToEnd(5s)).status, 403);
}

TEST(Limits, OversizedAndMalformedRequests) {
    ScaleService fixture({});
    const int port = fixture.Port();
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // 17000 bytes of filler exceed 16 KiB (16384), and 65537 is one byte over 64 KiB (65536). A
    // length that is not plain digits and a chunked body both give 400. Each request must also be
    // followed by the service closing the connection.
    const Case cases[] = {
        {"headers over 16 KiB",
         "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(17000, 'a') +
             "\r\n\r\n",
         431},
        {"body over 64 KiB announced",
         "POST /api/v1/scales/scale/high HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
         "65537\r\n\r\n",
         413},
        {"chunked body",
         "POST /api/v1/scales/scale/high HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         400},
        {"length not a number",
         "POST /api/v1/scales/scale/high HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
         "1e9\r\n\r\n",
         400},
    };
    for (const Case& c : cases) {
        Connection connection("127.0.0.1", port);
        connection.Send(c.request);
        bool closed = false;
        const HttpReply reply = ParseReply(connection.ReadToEnd(5s, &closed));
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_TRUE(closed) << c.name;
    }
    // A body of exactly 64 KiB is read (and found not to be JSON).
    const std::string body(64 * 1024, ' ');
    EXPECT_EQ(Http(port, "POST", "/api/v1/scales/scale/high", {}, body).status, 400);
    EXPECT_TRUE(fixture.service->Running());
}

// Twenty connections each send half a request line and stop. Meanwhile another client's weight
// reading must come back within 3 s, and the first slow connection must be closed within 19 s of
// the start.
TEST(Limits, ASlowClientNeitherBlocksOthersNorStays) {
    ScaleService fixture({});
    const int port = fixture.Port();
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<Connection>("127.0.0.1", port));
        slow.back()->Send("GET /api/v1/hea");
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(Http(port, "GET", "/api/v1/scales/scale/weight").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    // A request unfinished after 10 s is cut off.
    bool closed = false;
    slow.front()->ReadToEnd(20s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 19s);
}

// A client that sends request after request and reads none of the answers
// is cut off once it leaves a bounded amount unread, instead of making the
// service hold ever more for it; others go on being served.
TEST(Limits, AClientThatReadsNoAnswersIsCutOff) {
    ScaleService fixture({});
    const int port = fixture.Port();
    // The size of the page at "/" sets how many requests are sent: a 20000-byte page gives 64 MiB
    // / 20000 = 3355 requests.
    const std::size_t pageBytes = Http(port, "GET", "/").body.size();
    ASSERT_GT(pageBytes, 1000u);
    // Far more answers than the system's buffers on both sides take in.
    const std::size_t requests = 64 * 1024 * 1024 / pageBytes;
    // A 4 KiB receive buffer makes the client take in very little while it reads nothing.
    Connection greedy("127.0.0.1", port, 4096);
    std::string pipelined;
    for (std::size_t i = 0; i < requests; ++i) {
        pipelined += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    greedy.Send(pipelined);
    EXPECT_TRUE(fixture.service->WaitForLog("does not read its answers", 30s))
        << fixture.service->Log();
    bool closed = false;
    const std::string received = greedy.ReadToEnd(30s, &closed);
    EXPECT_TRUE(closed);
    // The service must have closed the connection before sending even half of all the answers.
    EXPECT_LT(received.size(), requests * pageBytes / 2);
    EXPECT_EQ(Http(port, "GET", "/api/v1/health").status, 200);
    EXPECT_TRUE(fixture.service->Running());
}

// Requests sent one after another without waiting get their answers in
// their order, though a scale answers later than the service itself; a
// client cannot queue more than a few dozen of them.
TEST(Limits, PipelinedRequestsAreAnsweredInTheirOrderAndBounded) {
    ScaleService fixture({});
    const int port = fixture.Port();
    Connection pipelining("127.0.0.1", port);
    // The weight reading goes to the scale while health is answered by the service itself; the
    // second request closes the connection after its answer.
    pipelining.Send(
        "GET /api/v1/scales/scale/weight HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string both = pipelining.ReadToEnd(10s);
    // The second reply is found as the next "HTTP/1.1 " after offset 0, so the two bodies can be
    // parsed apart.
    const std::size_t second = both.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << both;
    // The first answer must be the weight (it has a value) and the second the health status, in
    // the order they were sent.
    EXPECT_TRUE(Json(ParseReply(both.substr(0, second)).body).contains("value")) << both;
    EXPECT_EQ(Json(ParseReply(both.substr(second)).body)["status"].toString(), "ok") << both;

    Connection flooding("127.0.0.1", port);
    std::string requests;
    for (int i = 0; i < 200; ++i) {
        requests += "GET /api/v1/scales/scale/weight HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    flooding.Send(requests);
    bool closed = false;
    const std::string answers = flooding.ReadToEnd(30s, &closed);
    EXPECT_TRUE(closed);
    // Counts the answers by their status lines; fewer than 200 with the connection closed means
    // the queue was capped.
    std::size_t count = 0;
    for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;
         at = answers.find("HTTP/1.1 ", at + 1)) {
        ++count;
    }
    EXPECT_LT(count, 200u);
    EXPECT_TRUE(fixture.service->WaitForLog("too many requests unanswered", 5s));
    // Other clients are still served after the flooding client was cut off.
    EXPECT_EQ(Http(port, "GET", "/api/v1/scales/scale/weight").status, 200);
}

TEST(Lines, AScaleUnpluggedAndPluggedAgain) {
    TempDir dir;
    const std::string link = dir / "ttyScale";
    // The simulator runs on a pseudo-terminal reached through a link in the temporary directory,
    // so a new simulator can appear at the same path.
    auto sim = std::make_unique<ScaleSimProcess>(std::vector<std::string>{"--pty", "--link", link});
    ServiceProcess service({"--port", link, "--listen", "127.0.0.1:0", "--timeout", "200",
                            "--archive", "sqlite:" + dir / "archive.sqlite"});
    ASSERT_TRUE(service.WaitForLog("scale scale: ready", 10s)) << service.Log();
    WebSocketClient stream(service.Port(), "/api/v1/scales/scale/weight/stream");
    EXPECT_EQ(stream.Next(2s).value_or(""), "{\"state\":\"ready\"}");

    // Resetting the pointer ends the simulator; up to 100 messages, each waited for up to 10 s,
    // are read until the stream reports offline.
    sim.reset();  // unplugged
    bool offline = false;
    for (int i = 0; i < 100 && !offline; ++i) {
        offline = stream.Next(10s).value_or("") == "{\"state\":\"offline\"}";
    }
    EXPECT_TRUE(offline);
    const HttpReply weight = Http(service.Port(), "GET", "/api/v1/scales/scale/weight");
    EXPECT_EQ(weight.status, 503);
    EXPECT_EQ(Json(weight.body)["error"].toString(), "offline");

    // A new simulator at the same link; the stream must report ready again within 20 messages.
    sim = std::make_unique<ScaleSimProcess>(std::vector<std::string>{"--pty", "--link", link});
    bool ready = false;
    for (int i = 0; i < 20 && !ready; ++i) {
        ready = stream.Next(40s).value_or("") == "{\"state\":\"ready\"}";
    }
    EXPECT_TRUE(ready);
    EXPECT_EQ(Http(service.Port(), "GET", "/api/v1/scales/scale/weight").status, 200);
    const HttpReply metrics = Http(service.Port(), "GET", "/metrics");
    // The one unplugging must show up as exactly one line failure in the metrics.
    EXPECT_NE(metrics.body.find("qelscale_line_failures_total{scale=\"scale\"} 1"),
              std::string::npos)
        << metrics.body;
}

// A configuration of `count` scales, each on a line of its own.
std::string ManyScales(int count) {
    // Each section is named s0, s1, … and uses /dev/null as its port; 33 sections are one more
    // than the limit checked below.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "[s" + std::to_string(i) + "]\nport = /dev/null\n";
    }
    return text;
}

TEST(Config, ScalesFromAFileOnPseudoTerminalAndTcp) {
    TempDir dir;
    ScaleSimProcess pty({"--pty", "--serial", "11"});
    ScaleSimProcess tcp(
        {"--tcp", qeltest::FreePortOn(qeltest::kScaleServiceTcp), "--serial", "22"});
    // Scales come back in the file's order, so counter (serial 11, pseudo-terminal) is first and
    // warehouse (serial 22, TCP) second.
    WriteFile(dir / "qelscaled.conf",
              "listen = 127.0.0.1:0\narchive = sqlite:" + dir / "a.sqlite" +
                  "\n\n[counter]\nport = " + pty.PtyPath() +
                  "\npoll-interval = 100\ncollect-every = 1h\n\n[warehouse]\ntcp = " +
                  tcp.TcpAddress() + ":" + std::to_string(tcp.TcpPort()) + "\ntimeout = 500\n");
    ServiceProcess service({"--config", dir / "qelscaled.conf"});
    ASSERT_TRUE(service.WaitForLog("scale warehouse: ready", 10s)) << service.Log();
    ASSERT_TRUE(service.WaitForLog("scale counter: ready", 10s)) << service.Log();
    const QJsonArray scales =
        Json(Http(service.Port(), "GET", "/api/v1/scales").body)["scales"].toArray();
    ASSERT_EQ(scales.size(), 2);
    EXPECT_EQ(scales[0].toObject()["identity"].toObject()["serialNumber"].toInt(), 11);
    EXPECT_EQ(scales[1].toObject()["identity"].toObject()["serialNumber"].toInt(), 22);
    EXPECT_EQ(Http(service.Port(), "POST", "/api/v1/scales/warehouse/tare").status, 200);

    struct Bad {
        const char* name;
        std::string text;
    };
    // Each bad file must make the service exit with code 2: an unknown key, a section with no port
    // or tcp, a name with a space, a time of 25:00, and 33 scales.
    for (const Bad& bad :
         {Bad{"unknown key", "[a]\nport = /dev/null\nspeed = 3\n"},
          Bad{"no connection", "[a]\nbaud = 9600\n"}, Bad{"bad name", "[a b]\nport = /dev/null\n"},
          Bad{"bad schedule", "[a]\nport = /dev/null\ncollect-at = 25:00\n"},
          Bad{"more scales than one service serves", ManyScales(33)}}) {
        WriteFile(dir / "bad.conf", bad.text);
        std::string log;
        EXPECT_EQ(ServiceProcess::RunToEnd({"--config", dir / "bad.conf"}, &log), 2) << bad.name;
    }
    WriteFile(dir / "many.conf", ManyScales(33));
    std::string log;
    // Run again to check that the message names the limit of 32 scales.
    ServiceProcess::RunToEnd({"--config", dir / "many.conf"}, &log);
    EXPECT_NE(log.find("at most 32 scales"), std::string::npos) << log;
}

}  // namespace
