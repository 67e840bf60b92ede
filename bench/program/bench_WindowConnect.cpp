// Figures for the real window while a connect hangs: the operator chose an
// Ethernet module whose listener takes no connection (its backlog is full),
// pressed "Odczytaj", waits, and presses "Przerwij". Measured: the longest
// time the window's thread went without running its event loop (a timer of
// 1 ms ticks on it) from the click until the stop, and the time from the
// stop until "Odczytaj" is enabled again. Several rounds, one after another,
// on one window.
//
//   bench-window-connect [--rounds N] [--wait MS]
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "BenchArguments.h"
#include "LoopbackAddresses.h"
#include "StalledListener.h"
#include "TMainForm.h"
#include "TestSupport.h"

namespace {

void print(const char* what, double value, const char* unit) {
    std::printf("%-72s %10.1f %s\n", what, value, unit);
    std::fflush(stdout);
}

// The longest gap between two runs of a 1 ms timer on this thread.
class LoopGaps {
public:
    LoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestNs_ = std::max(longestNs_, clock_.nsecsElapsed());
            clock_.restart();
        });
    }
    void start() {
        longestNs_ = 0;
        clock_.start();
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        return double(std::max(longestNs_, clock_.nsecsElapsed())) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longestNs_ = 0;
};


}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const qint64 rounds = benchArgument(application.arguments(), "--rounds", 5);
    const qint64 waitMs = benchArgument(application.arguments(), "--wait", 2000);
    TemporarySettings settings;
    qeltest::StalledListener stalled(qeltest::kWindowStalledHost);
    TMainForm form(QStringList{libraryDir()});
    child<QRadioButton>(form, "Eth")->click();
    child<QLineEdit>(form, "ip")->setText(QLatin1String(qeltest::kWindowStalledHost));
    child<QLineEdit>(form, "port")->setText(QString::number(stalled.Port()));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::printf("the window did not show\n");
        return 1;
    }
    auto* read = child<QPushButton>(form, "btnOdczytaj");
    auto* stop = child<QPushButton>(form, "btnPrzerwij");
    std::printf("A connect that hangs, %lld rounds of %lld ms, real window, offscreen\n", rounds,
                waitMs);
    LoopGaps gaps;
    double longestGapMs = 0;
    double longestStopMs = 0;
    for (qint64 round = 0; round < rounds; ++round) {
        // A connect left behind by the last stop must have given up first:
        // the line's thread takes one connect at a time.
        if (!QTest::qWaitFor([&] { return !form.readPipeline().isLineBusy(); }, 15000)) {
            std::printf("round %lld: the last connect did not give up\n", round);
            return 1;
        }
        gaps.start();
        read->click();
        QTest::qWait(int(waitMs));
        QElapsedTimer sinceStop;
        sinceStop.start();
        stop->click();
        const bool ended = QTest::qWaitFor([&] { return read->isEnabled(); }, 10000);
        const double stopMs = double(sinceStop.nsecsElapsed()) / 1e6;
        longestGapMs = std::max(longestGapMs, gaps.stopMs());
        if (!ended || form.stateText() != QStringLiteral("Przerwano")) {
            std::printf("round %lld FAILED: %s\n", round, qPrintable(form.stateText()));
            return 1;
        }
        longestStopMs = std::max(longestStopMs, stopMs);
    }
    print("longest time the window's thread did not run its event loop", longestGapMs, "ms");
    print("longest time from \"Przerwij\" to \"Odczytaj\" enabled", longestStopMs, "ms");
    return 0;
}
