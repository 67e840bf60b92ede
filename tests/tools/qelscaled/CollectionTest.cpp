// qelscaled's collections into the archive and the records it serves from it.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>

#include "LoopbackAddresses.h"
#include "ServiceTestSupport.h"

namespace {

using namespace qelscaled_test;
using namespace std::chrono_literals;

// Polls the collection status every 100 ms, up to 300 times (about 30 s), and returns the last
// status it saw. If the time runs out this can still say "running", so callers check the state
// themselves.
QJsonObject AwaitCollection(int port, const std::string& scale = "scale") {
    QJsonObject status;
    for (int i = 0; i < 300; ++i) {
        status = Json(Http(port, "GET", "/api/v1/scales/" + scale + "/collect").body);
        if (status["state"].toString() != "running") {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return status;
}

// Every record of the current memory, page by page.
std::vector<QJsonObject> AllRecords(int port, int limit) {
    // Pages through the records with after_id: each page's last recordId becomes the next cursor.
    // With limit 120 and 305 records the pages hold 1–120, 121–240 and 241–305, and only the last
    // one reports more as false.
    std::vector<QJsonObject> records;
    qint64 after = 0;
    for (;;) {
        const HttpReply page = Http(port, "GET",
                                    "/api/v1/scales/scale/records?limit=" + std::to_string(limit) +
                                        "&after_id=" + std::to_string(after));
        EXPECT_EQ(page.status, 200) << page.body;
        const QJsonObject body = Json(page.body);
        for (const QJsonValue& record : body["records"].toArray()) {
            records.push_back(record.toObject());
            after = record.toObject()["recordId"].toInteger();
        }
        // Also stops on a page that did not answer 200, so a failing service cannot keep the loop
        // going; that failure was already recorded above.
        if (!body["more"].toBool() || page.status != 200) {
            return records;
        }
    }
}

// What `qelscale read --format jsonl` prints for the same memory, by record number.
std::map<qint64, QJsonObject> FullReadByTool(const std::string& host, int port) {
    // Reads the simulator directly through the command-line tool, not through the service, so the
    // service's archive is compared against what the scale itself gives.
    const std::string command = std::string(QELSCALE_PATH) + " --tcp " + host + ":" +
                                std::to_string(port) + " read --format jsonl";
    std::map<qint64, QJsonObject> records;
    FILE* pipe = popen(command.c_str(), "r");
    char line[4096];
    // Each output line is parsed as JSON; lines without a recordId are skipped, and a repeated id
    // keeps its last line. If popen fails the map stays empty and the caller's size check fails.
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
        const QJsonObject record = Json(line);
        if (record.contains("recordId")) {
            records[record["recordId"].toInteger()] = record;
        }
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return records;
}

// Starts the service against the simulator with the given archive arguments and runs a full
// collection of 300 records. It then makes the simulator add 5 records, runs an incremental
// collection, and checks record by record that what the service serves equals a direct read.
void CollectFullThenIncremental(ScaleSimProcess& sim, const std::vector<std::string>& archive) {
    TempDir dir;
    // Listening on port 0 lets the service pick a free port, which service.Port() reads back.
    std::vector<std::string> args{"--tcp", sim.TcpAddress() + ":" + std::to_string(sim.TcpPort()),
                                  "--listen", "127.0.0.1:0"};
    args.insert(args.end(), archive.begin(), archive.end());
    ServiceProcess service(args);
    // HTTP is only tried after the service logs the scale as ready, so the collection below does
    // not race the start-up.
    ASSERT_TRUE(service.WaitForLog("scale scale: ready", 10s)) << service.Log();
    const int port = service.Port();

    // 202 means the collection runs in the background; its outcome is only known from the status
    // that AwaitCollection polls.
    const HttpReply started = Http(port, "POST", "/api/v1/scales/scale/collect");
    ASSERT_EQ(started.status, 202) << started.body;
    EXPECT_EQ(Json(started.body)["state"].toString(), "running");
    QJsonObject first = AwaitCollection(port);
    EXPECT_EQ(first["state"].toString(), "done") << first["error"].toString().toStdString();
    EXPECT_EQ(first["kind"].toString(), "full");
    // 300 is the count the callers give the simulator with --records.
    EXPECT_EQ(first["announced"].toInt(), 300);
    EXPECT_EQ(first["new"].toInt(), 300);

    // Waits until the simulator reports 305 records (300 plus its --grow of 5), so the new records
    // exist before the second collection starts.
    ASSERT_TRUE(sim.SignalAndWait(SIGUSR1, "records 305"));
    ASSERT_EQ(Http(port, "POST", "/api/v1/scales/scale/collect").status, 202);
    const QJsonObject second = AwaitCollection(port);
    EXPECT_EQ(second["state"].toString(), "done") << second["error"].toString().toStdString();
    EXPECT_EQ(second["kind"].toString(), "incremental");
    EXPECT_EQ(second["new"].toInt(), 5);
    // Fetching fewer than 300 shows the incremental run did not read the whole memory again.
    EXPECT_LT(second["fetched"].toInt(), 300);

    // Weighing goes on after an incremental collection left the transfer open.
    EXPECT_EQ(Http(port, "GET", "/api/v1/scales/scale/weight").status, 200);
    EXPECT_EQ(Http(port, "POST", "/api/v1/scales/scale/tare").status, 200);

    // A page size of 120 does not divide 305, so the last, partial page is exercised too.
    const std::vector<QJsonObject> served = AllRecords(port, 120);
    const std::map<qint64, QJsonObject> full = FullReadByTool(sim.TcpAddress(), sim.TcpPort());
    ASSERT_EQ(served.size(), 305u);
    ASSERT_EQ(full.size(), 305u);
    for (std::size_t i = 0; i < served.size(); ++i) {
        const qint64 id = served[i]["recordId"].toInteger();
        // Ids must run 1..305 without gaps, in order, and each served record must equal the tool's
        // output field by field.
        EXPECT_EQ(id, qint64(i + 1));
        EXPECT_EQ(served[i], full.at(id)) << "record " << id;
    }
    // All 305 records must land in one memory.
    const QJsonArray memories =
        Json(Http(port, "GET", "/api/v1/scales/scale/memories").body)["memories"].toArray();
    ASSERT_EQ(memories.size(), 1);
    EXPECT_EQ(memories[0].toObject()["records"].toInt(), 305);
}

// The archive file is in a fresh temporary directory, so each run starts with an empty archive.
TEST(Collection, FullThenIncrementalIntoSqlite) {
    TempDir dir;
    ScaleSimProcess sim({"--tcp", qeltest::FreePortOn(qeltest::kScaleServiceCollect), "--one-scale",
                         "--records", "300", "--grow", "5"});
    CollectFullThenIncremental(sim, {"--archive", "sqlite:" + dir / "archive.sqlite"});
}

// The throwaway PostgreSQL server that the test script started.
struct PostgresServer {
    // Read from the file in this order, as four whitespace-separated words.
    std::string host, port, user, database;

    // Runs `sql` as the server's own login; false when psql failed.
    bool Run(const std::string& sql) const {
        // The SQL is put inside double quotes on a shell command line; psql exits with 0 only when
        // it succeeded.
        const std::string command = "psql -h " + host + " -p " + port + " -U " + user + " -d " +
                                    database + " -qc \"" + sql + "\"";
        return std::system(command.c_str()) == 0;
    }
    std::string Url(const std::string& login, const std::string& name) const {
        // The URL carries no password, so a login that needs one must find it some other way.
        return "postgresql://" + login + "@" + host + ":" + port + "/" + name;
    }
};

std::optional<PostgresServer> TestPostgres() {
    const char* connection = std::getenv("QELSCALED_POSTGRES");
    // When the variable is not set, no file is opened, the read below fails, and the tests that
    // need the server are skipped.
    std::ifstream file(connection != nullptr ? connection : "");
    PostgresServer server;
    // Fewer than four words in the file also count as no server.
    if (!(file >> server.host >> server.port >> server.user >> server.database)) {
        return std::nullopt;
    }
    return server;
}

TEST(Collection, FullThenIncrementalIntoPostgresql) {
    const std::optional<PostgresServer> server = TestPostgres();
    if (!server) {
        GTEST_SKIP() << "no PostgreSQL server for the tests (QELSCALED_POSTGRES)";
    }
    // A database of its own, so that a second run starts empty.
    const std::string name = "collect_" + std::to_string(getpid());
    ASSERT_TRUE(server->Run("CREATE DATABASE " + name));
    ScaleSimProcess sim({"--tcp", qeltest::FreePortOn(qeltest::kScaleServiceCollect), "--one-scale",
                         "--records", "300", "--grow", "5"});
    CollectFullThenIncremental(sim, {"--archive", server->Url(server->user, name)});
}

// A login that needs its password finds it where the window keeps it when no
// password file is named, and in libpq's ~/.pgpass after that.
TEST(Collection, ThePostgresqlPasswordComesFromItsFileTheWindowsPlacesOrPgpass) {
    const std::optional<PostgresServer> server = TestPostgres();
    if (!server) {
        GTEST_SKIP() << "no PostgreSQL server for the tests (QELSCALED_POSTGRES)";
    }
    // DROP ROLE IF EXISTS clears a role left behind by an earlier run that had the same pid.
    const std::string login = "keeper_" + std::to_string(getpid());
    // The space and the colon check that the password survives both the password files and the
    // colon escaping in ~/.pgpass.
    const std::string password = "pa ss:w0rd";
    ASSERT_TRUE(server->Run("DROP ROLE IF EXISTS " + login));
    // Membership in password_login requires that role to exist on the test server already.
    ASSERT_TRUE(server->Run("CREATE ROLE " + login + " LOGIN SUPERUSER IN ROLE password_login " +
                            "PASSWORD '" + password + "'"));
    ASSERT_TRUE(server->Run("CREATE DATABASE " + login + " OWNER " + login));
    const std::string url = server->Url(login, login);

    enum class Place { None, PasswordFile, WindowsFile, Pgpass };
    struct Case {
        const char* name;
        Place place;
        const char* state;
    };
    // Without a password anywhere the collection must fail and its error must mention the
    // password; each of the other three places must let it finish.
    for (const Case& c : {Case{"nowhere", Place::None, "failed"},
                          Case{"--archive-password-file", Place::PasswordFile, "done"},
                          Case{"the window's private file", Place::WindowsFile, "done"},
                          Case{"~/.pgpass", Place::Pgpass, "done"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = dir / "home";
        // Created for every case, so the window's password file can be written into it in the
        // WindowsFile case.
        fs::create_directories(home + "/.config/VESK");
        // No keyring reached (a session bus that is not there), and libpq's
        // password file in the throwaway home (libpq 15 reads the home of
        // the passwd entry, not $HOME).
        const std::vector<std::string> environment{
            "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
            "PGPASSFILE=" + home + "/.pgpass", "PGPASSWORD="};
        // args[1], the address after --tcp, is overwritten below with the simulator's address once
        // the simulator runs.
        std::vector<std::string> args{"--tcp",       "127.0.0.1:1", "--listen",
                                      "127.0.0.1:0", "--archive",   url};
        if (c.place == Place::PasswordFile) {
            WriteFile(dir / "archive-password", password + "\n");
            args.insert(args.end(), {"--archive-password-file", dir / "archive-password"});
        } else if (c.place == Place::WindowsFile) {
            WriteFile(home + "/.config/VESK/Tarvo-archive-password", password + "\n");
        } else if (c.place == Place::Pgpass) {
            // The password with its ':' escaped, as ~/.pgpass wants it.
            WriteFile(home + "/.pgpass",
                      server->host + ":" + server->port + ":*:" + login + ":pa ss\\:w0rd\n");
        }
        // The simulator is started only after the password file for this case is written; 20
        // records keep each collection short.
        ScaleSimProcess sim({"--tcp", qeltest::FreePortOn(qeltest::kScaleServiceCollect),
                             "--one-scale", "--records", "20"});
        args[1] = sim.TcpAddress() + ":" + std::to_string(sim.TcpPort());
        ServiceProcess service(args, environment);
        ASSERT_TRUE(service.WaitForLog("scale scale: ready", 10s)) << service.Log();
        // full=1 asks for a full collection, so each case reaches the archive the same way.
        ASSERT_EQ(Http(service.Port(), "POST", "/api/v1/scales/scale/collect?full=1").status, 202);
        const QJsonObject status = AwaitCollection(service.Port());
        EXPECT_EQ(status["state"].toString(), c.state) << status["error"].toString().toStdString();
        if (c.place == Place::None) {
            EXPECT_TRUE(status["error"].toString().contains("password"))
                << status["error"].toString().toStdString();
        }
    }

    // A password file that others may read is refused at start.
    TempDir dir;
    // 0640 leaves the file readable by its group; the service must exit with code 2 and tell how
    // to fix the mode.
    WriteFile(dir / "archive-password", password + "\n", 0640);
    std::string log;
    EXPECT_EQ(ServiceProcess::RunToEnd({"--tcp", "127.0.0.1:1", "--archive", url,
                                        "--archive-password-file", dir / "archive-password"},
                                       &log),
              2);
    EXPECT_NE(log.find("chmod 600"), std::string::npos) << log;
}

TEST(Collection, RecordsFilteredAndAsTheWindowsCsv) {
    ScaleService fixture({"--records", "200"});
    const int port = fixture.Port();
    ASSERT_EQ(Http(port, "POST", "/api/v1/scales/scale/collect?full=1").status, 202);
    ASSERT_EQ(AwaitCollection(port)["state"].toString(), "done");

    // From ids 10 to 19 with a limit of 5 it returns 10–14, and more stays true because 15–19 are
    // still left.
    const QJsonObject range =
        Json(Http(port, "GET", "/api/v1/scales/scale/records?from_id=10&to_id=19&limit=5").body);
    const QJsonArray records = range["records"].toArray();
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0].toObject()["recordId"].toInt(), 10);
    EXPECT_TRUE(range["more"].toBool());

    const QString product = records[0].toObject()["productId"].toString();
    // Filters on the first record's product, so at least that record must come back, and every
    // returned record must carry that product.
    const QJsonArray sameProduct =
        Json(Http(port, "GET",
                  "/api/v1/scales/scale/records?limit=10000&product=" + product.toStdString())
                 .body)["records"]
            .toArray();
    ASSERT_FALSE(sameProduct.isEmpty());
    for (const QJsonValue& record : sameProduct) {
        EXPECT_EQ(record.toObject()["productId"].toString(), product);
    }
    const QString day = records[0].toObject()["date"].toString();
    // A range covering the whole day of the first record's date; every record returned must be
    // dated that day.
    const QJsonArray sinceDay =
        Json(Http(port, "GET",
                  "/api/v1/scales/scale/records?limit=10000&since=" + day.toStdString() +
                      "T00:00:00&until=" + day.toStdString() + "T23:59:59")
                 .body)["records"]
            .toArray();
    ASSERT_FALSE(sinceDay.isEmpty());
    for (const QJsonValue& record : sinceDay) {
        EXPECT_EQ(record.toObject()["date"].toString(), day);
    }

    // Asks for CSV with a Polish language, which the test expects to use decimal commas.
    const HttpReply csv = Http(port, "GET", "/api/v1/scales/scale/records?limit=3",
                               {"Accept: text/csv", "Accept-Language: pl-PL"});
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.Header("content-type"), "text/csv; charset=utf-8");
    std::istringstream lines(csv.body);
    std::string header;
    std::getline(lines, header);
    // rfind from position 0 tests for a prefix; the '\r' left by getline shows that lines end in
    // CRLF.
    EXPECT_EQ(header.rfind("RecID;", 0), 0u) << header;
    EXPECT_EQ(header.back(), '\r');
    std::string first;
    std::getline(lines, first);
    // The unfiltered listing starts at record 1, with ';' separating the fields.
    EXPECT_EQ(first.rfind("1;", 0), 0u) << first;
    EXPECT_NE(first.find(','), std::string::npos) << "Polish decimal commas: " << first;
}

TEST(Collection, ACommandWaitsTwoSecondsForACollectionThenGetsItsProgress) {
    // At the line's real rate 600 records take several seconds.
    ScaleService fixture({"--records", "600", "--pace"}, {"--timeout", "1000"});
    const int port = fixture.Port();
    ASSERT_EQ(Http(port, "POST", "/api/v1/scales/scale/collect").status, 202);
    // Times how long the tare waits before it is refused: at least about two seconds (1.9 s with
    // slack), yet well under the length of the whole collection.
    const auto asked = std::chrono::steady_clock::now();
    const HttpReply tare = Http(port, "POST", "/api/v1/scales/scale/tare");
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(tare.status, 409) << tare.body;
    EXPECT_EQ(Json(tare.body)["error"].toString(), "busy");
    // The refusal carries the running collection's progress.
    EXPECT_EQ(Json(tare.body)["collection"].toObject()["state"].toString(), "running");
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 6s);
    // While collecting, the scale reports busy and a second collection is refused with 409.
    EXPECT_EQ(Json(Http(port, "GET", "/api/v1/scales/scale").body)["state"].toString(), "busy");
    EXPECT_EQ(Http(port, "POST", "/api/v1/scales/scale/collect").status, 409);
    EXPECT_EQ(AwaitCollection(port)["state"].toString(), "done");
    // Once the collection is done, commands work again.
    EXPECT_EQ(Http(port, "POST", "/api/v1/scales/scale/tare").status, 200);
}

}  // namespace
