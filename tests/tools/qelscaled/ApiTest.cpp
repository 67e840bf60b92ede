// qelscaled's routes, commands, stream and metrics against scale-sim.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>

#include "ServiceTestSupport.h"

namespace {

using namespace qelscaled_test;
using namespace std::chrono_literals;

// The fixture's --type and --serial options reach the simulated scale's identity, as the checks
// below show. A single scale is served under the name "scale", and its connection is the
// simulator's pseudo-terminal. With no collection running, that field is null.
TEST(Api, HealthScalesAndOneScale) {
    ScaleService fixture({"--type", "Bench 60", "--serial", "4711"});
    const HttpReply health = Http(fixture.Port(), "GET", "/api/v1/health");
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(Json(health.body)["status"].toString(), "ok");
    EXPECT_FALSE(Json(health.body)["version"].toString().isEmpty());

    const HttpReply scales = Http(fixture.Port(), "GET", "/api/v1/scales");
    ASSERT_EQ(scales.status, 200) << scales.body;
    const QJsonArray list = Json(scales.body)["scales"].toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject scale = list[0].toObject();
    EXPECT_EQ(scale["name"].toString(), "scale");
    EXPECT_EQ(scale["state"].toString(), "ready");
    EXPECT_EQ(scale["connection"].toString().toStdString(), fixture.sim->PtyPath());
    EXPECT_EQ(scale["identity"].toObject()["type"].toString(), "Bench 60");
    EXPECT_EQ(scale["identity"].toObject()["serialNumber"].toInt(), 4711);
    EXPECT_TRUE(scale["collection"].isNull());

    // The one-scale route must return exactly the object that the list holds for that scale.
    const HttpReply one = Http(fixture.Port(), "GET", "/api/v1/scales/scale");
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(Json(one.body), scale);
}

// A plain reading carries value, unit, highOrLow and an "at" ending in Z. A reading with sx3=1
// carries stable and no highOrLow.
TEST(Api, WeightsAndAcknowledgedCommands) {
    ScaleService fixture({"--weight", "2.5"});
    const int port = fixture.Port();
    const QJsonObject si = Json(Http(port, "GET", "/api/v1/scales/scale/weight").body);
    EXPECT_EQ(si["value"].toDouble(), 2.5);
    EXPECT_EQ(si["unit"].toString(), "kg");
    EXPECT_EQ(si["highOrLow"].toBool(), false);
    EXPECT_TRUE(si["at"].toString().endsWith("Z")) << si["at"].toString().toStdString();

    const QJsonObject sx3 = Json(Http(port, "GET", "/api/v1/scales/scale/weight?sx3=1").body);
    EXPECT_EQ(sx3["value"].toDouble(), 2.5);
    EXPECT_TRUE(sx3["stable"].toBool());
    EXPECT_FALSE(sx3.contains("highOrLow"));

    // Each command succeeds with the exact body {"ok":true} and a newline. After tare and zero,
    // the weight reads 0.
    for (const char* command : {"tare", "zero", "ss", "sj"}) {
        const HttpReply reply = Http(port, "POST", std::string("/api/v1/scales/scale/") + command);
        EXPECT_EQ(reply.status, 200) << command << ": " << reply.body;
        EXPECT_EQ(reply.body, "{\"ok\":true}\n") << command;
    }
    EXPECT_EQ(Json(Http(port, "GET", "/api/v1/scales/scale/weight").body)["value"].toDouble(), 0);

    // A high limit below the net weight shows in the reading.
    ScaleService limited({"--weight", "2.5"});
    // A fresh fixture is used so that the tare above does not lower the net weight. The high limit
    // of 2 is below the net 2.5, and low is set as well, which makes highOrLow true.
    EXPECT_EQ(
        Http(limited.Port(), "POST", "/api/v1/scales/scale/high", {}, "{\"value\": 2}").status,
        200);
    EXPECT_EQ(
        Http(limited.Port(), "POST", "/api/v1/scales/scale/low", {}, "{\"value\": 0.5}").status,
        200);
    EXPECT_TRUE(Json(Http(limited.Port(), "GET", "/api/v1/scales/scale/weight").body)["highOrLow"]
                    .toBool());
}

// A scale that takes a command without acknowledging it: 504, and the
// scale stays served (its weight still comes). One command of each shape:
// each unanswered one costs its timeout twice (the transfer settings are
// tried as well) and a probe.
TEST(Api, CommandsWithoutAcknowledgementTimeOut) {
    // The --silent-at options name what the simulator leaves unanswered. The loop sends one
    // bodiless command and one with a value.
    ScaleService fixture({"--silent-at", "st", "--silent-at", "sh"});
    const int port = fixture.Port();
    struct Command {
        const char* path;
        const char* body;
    };
    for (const Command& command : {Command{"tare", ""}, Command{"high", "{\"value\": 2}"}}) {
        const HttpReply reply = Http(
            port, "POST", std::string("/api/v1/scales/scale/") + command.path, {}, command.body);
        EXPECT_EQ(reply.status, 504) << command.path << ": " << reply.body;
        EXPECT_EQ(Json(reply.body)["error"].toString(), "timeout") << command.path;
        EXPECT_FALSE(Json(reply.body)["message"].toString().isEmpty()) << command.path;
    }
    // After both timeouts the scale still answers a weight and is still reported ready.
    EXPECT_EQ(Http(port, "GET", "/api/v1/scales/scale/weight").status, 200);
    EXPECT_EQ(Json(Http(port, "GET", "/api/v1/scales/scale").body)["state"].toString(), "ready");
}

// Every refusal carries an error code and a non-empty message. Wrong routes, wrong scales and
// wrong actions give 404. A wrong method gives 405 but still uses the code "bad-request". Unknown
// query parameters are refused, not ignored.
TEST(Api, BadRequestsAreAnsweredNeverCrash) {
    ScaleService fixture({});
    const int port = fixture.Port();
    struct Case {
        const char* name;
        const char* method;
        std::string target;
        std::string body;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {"unknown scale", "GET", "/api/v1/scales/nope/weight", "", 404, "not-found"},
        {"unknown route", "GET", "/api/v1/nothing", "", 404, "not-found"},
        {"unknown scale action", "POST", "/api/v1/scales/scale/explode", "", 404, "not-found"},
        {"not JSON", "POST", "/api/v1/scales/scale/high", "{value: 2", 400, "bad-request"},
        {"not an object", "POST", "/api/v1/scales/scale/high", "[2]", 400, "bad-request"},
        {"value a string", "POST", "/api/v1/scales/scale/low", "{\"value\": \"2\"}", 400,
         "bad-request"},
        {"no value", "POST", "/api/v1/scales/scale/low", "{}", 400, "bad-request"},
        {"no body", "POST", "/api/v1/scales/scale/high", "", 400, "bad-request"},
        {"sx3 malformed", "GET", "/api/v1/scales/scale/weight?sx3=maybe", "", 400, "bad-request"},
        {"limit too big", "GET", "/api/v1/scales/scale/records?limit=10001", "", 400,
         "bad-request"},
        {"since malformed", "GET", "/api/v1/scales/scale/records?since=yesterday", "", 400,
         "bad-request"},
        {"unknown parameter", "GET", "/api/v1/scales/scale/records?order=desc", "", 400,
         "bad-request"},
        {"tare by GET", "GET", "/api/v1/scales/scale/tare", "", 405, "bad-request"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Http(port, c.method, c.target, {}, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        EXPECT_EQ(Json(reply.body)["error"].toString().toStdString(), c.code) << c.name;
        EXPECT_FALSE(Json(reply.body)["message"].toString().isEmpty()) << c.name;
    }
    // Garbage instead of a request closes that connection and nothing else.
    Connection garbage("127.0.0.1", port);
    garbage.Send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 \r\n\r\n", 18));
    // ReadToEnd waits up to one second for the service to drop that connection. The health reply
    // and Running() then show that the service itself went on.
    garbage.ReadToEnd(1s);
    EXPECT_EQ(Http(port, "GET", "/api/v1/health").status, 200);
    EXPECT_TRUE(fixture.service->Running());
}

TEST(Api, LogEscapesWhatClientsSend) {
    ScaleService fixture({});
    // The percent-encoded path holds an escape byte and a newline. The log must show both escaped:
    // no raw escape byte, and no line beginning with "forged", so client text cannot start a log
    // line of its own.
    Http(fixture.Port(), "POST", "/api/v1/scales/%1B%5B31mred%0Aforged/tare");
    ASSERT_TRUE(fixture.service->WaitForLog("forged/tare\" 404", 5s)) << fixture.service->Log();
    const std::string& log = fixture.service->Log();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find("\nforged"), std::string::npos) << log;
}

// One weight read and one tare make both command counters exactly 1. The readings line is matched
// only up to its value, and the collection counters stay 0 because none was started. The content
// type is the Prometheus text format, version 0.0.4.
TEST(Api, MetricsCountReadingsCommandsAndState) {
    ScaleService fixture({});
    Http(fixture.Port(), "GET", "/api/v1/scales/scale/weight");
    Http(fixture.Port(), "POST", "/api/v1/scales/scale/tare");
    const HttpReply metrics = Http(fixture.Port(), "GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.Header("content-type").rfind("text/plain; version=0.0.4", 0), 0u);
    for (const char* line :
         {"qelscale_readings_total{scale=\"scale\"} ",
          "qelscale_command_results_total{scale=\"scale\",command=\"tare\",result=\"ok\"} 1",
          "qelscale_command_results_total{scale=\"scale\",command=\"weight\",result=\"ok\"} 1",
          "qelscale_collections_total{scale=\"scale\",result=\"done\"} 0",
          "qelscale_collection_duration_seconds_count{scale=\"scale\"} 0",
          "qelscale_line_failures_total{scale=\"scale\"} 0",
          "qelscale_scale_state{scale=\"scale\",state=\"ready\"} 1",
          "# TYPE qelscale_readings_total counter"}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
    }
}

// Two clients on the same scale, with different query parameters, each first get a state message
// before any reading.
TEST(Stream, EveryClientGetsReadingsAtItsInterval) {
    ScaleService fixture({"--weight", "1.5"});
    WebSocketClient fast(fixture.Port(), "/api/v1/scales/scale/weight/stream?interval=100");
    WebSocketClient stable(fixture.Port(), "/api/v1/scales/scale/weight/stream?sx3=1");
    ASSERT_EQ(fast.Handshake().status, 101) << fast.Handshake().body;
    ASSERT_EQ(stable.Handshake().status, 101);
    EXPECT_EQ(fast.Next(2s).value_or(""), "{\"state\":\"ready\"}");
    EXPECT_EQ(stable.Next(2s).value_or(""), "{\"state\":\"ready\"}");

    // For two seconds, every reading the fast client gets must come within one second and carry
    // value 1.5, highOrLow and at.
    const auto start = std::chrono::steady_clock::now();
    int readings = 0;
    while (std::chrono::steady_clock::now() - start < 2s) {
        const std::optional<std::string> message = fast.Next(1s);
        ASSERT_TRUE(message) << "no reading within a second";
        const QJsonObject reading = Json(*message);
        EXPECT_EQ(reading["value"].toDouble(), 1.5);
        EXPECT_TRUE(reading.contains("highOrLow") && reading.contains("at"));
        ++readings;
    }
    // 100 ms for 2 s: about 20; a shared machine gets wide slack.
    EXPECT_GE(readings, 10);
    EXPECT_LE(readings, 25);
    // The sx3 client's readings carry stable.
    const QJsonObject sx3 = Json(stable.Next(2s).value_or(""));
    EXPECT_TRUE(sx3["stable"].toBool()) << QJsonDocument(sx3).toJson().toStdString();

    // A tare shows in the stream.
    ASSERT_EQ(Http(fixture.Port(), "POST", "/api/v1/scales/scale/tare").status, 200);
    bool tared = false;
    for (int i = 0; i < 20 && !tared; ++i) {
        tared = Json(fast.Next(1s).value_or("{}"))["value"].toDouble(-1) == 0;
    }
    EXPECT_TRUE(tared);
}

// Refused openings get a plain HTTP status in the handshake instead of 101: an unknown scale or
// route gives 404, and interval=10 gives 400.
TEST(Stream, RefusedOpeningsGetHttpErrors) {
    ScaleService fixture({});
    struct Case {
        const char* target;
        int status;
    };
    for (const Case& c : {Case{"/api/v1/scales/nope/weight/stream", 404},
                          Case{"/api/v1/scales/scale/weight/stream?interval=10", 400},
                          Case{"/api/v1/scales/scale/weight/streams", 404}}) {
        WebSocketClient client(fixture.Port(), c.target);
        EXPECT_EQ(client.Handshake().status, c.status) << c.target;
    }
    // A handshake carrying a foreign Origin header is refused with 403.
    WebSocketClient foreign(fixture.Port(), "/api/v1/scales/scale/weight/stream",
                            {"Origin: http://evil.example"});
    EXPECT_EQ(foreign.Handshake().status, 403);
}

}  // namespace
