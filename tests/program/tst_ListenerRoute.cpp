/*
 * Tests ListenerRoute, which binds a ReadListener to one slot of a fixed pool of kRouteCount
 * routes and hands out plain callbacks (progress, status, weighing) that forward to that listener.
 * The tests use every route from its own thread at once, exhaust the pool, call a callback after
 * its route is given back, and give a route back while a weight is being delivered. Destroying the
 * unique_ptr returned by bind() is what gives a route back.
 */
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ListenerRoute.h"

// The pool of callback functions the library calls: each bound route's
// functions reach its own listener alone, from any thread; a route given
// back reaches no one, and giving it back waits for a call in progress.
namespace {

class CountingListener : public ReadListener {
public:
    void onProgress(double fraction) override { progress = fraction; }
    void onStatus(int32_t status) override { lastStatus = status; }
    void onWeight(const WeighingResult& result) override {
        weight = result.value;
        ++weights;
    }

    // Atomics, because the callbacks run on other threads; -1 marks a value never delivered.
    std::atomic<double> progress{-1.0};
    std::atomic<int32_t> lastStatus{-1};
    std::atomic<double> weight{-1.0};
    std::atomic<int> weights{0};
};

// Holds the library's thread inside a weight until it is let go.
class HoldingListener : public ReadListener {
public:
    void onWeight(const WeighingResult&) override {
        entered = true;
        // The pause gives the test thread time to give the route back while this call is still
        // inside.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = true;
    }

    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

WeighingResult weightOf(double value) {
    // Value-initialised, so every field other than value and received is zero.
    WeighingResult result{};
    result.value = value;
    result.received = true;
    return result;
}

}  // namespace

class ListenerRouteTest : public QObject {
    Q_OBJECT

private slots:
    void everyRouteReachesItsOwnListenerFromItsOwnThread() {
        std::vector<std::unique_ptr<CountingListener>> listeners;
        std::vector<std::unique_ptr<ListenerRoute>> routes;
        for (int i = 0; i < ListenerRoute::kRouteCount; ++i) {
            listeners.push_back(std::make_unique<CountingListener>());
            // Every slot is taken, one per listener, and bind must not return null while a slot
            // remains.
            routes.push_back(ListenerRoute::bind(*listeners.back()));
            QVERIFY(routes.back() != nullptr);
        }
        std::vector<std::thread> libraryThreads;
        for (int i = 0; i < ListenerRoute::kRouteCount; ++i) {
            // Each thread calls only its own route's callbacks, concurrently with the others; the
            // joins below make the results visible to this thread.
            libraryThreads.emplace_back([&, i] {
                routes[size_t(i)]->progress()(i / 100.0);
                routes[size_t(i)]->status()(i);
                routes[size_t(i)]->weighing()(weightOf(i * 1.5));
            });
        }
        for (std::thread& thread : libraryThreads) {
            thread.join();
        }
        for (int i = 0; i < ListenerRoute::kRouteCount; ++i) {
            const CountingListener& listener = *listeners[size_t(i)];
            QCOMPARE(listener.progress.load(), i / 100.0);
            QCOMPARE(listener.lastStatus.load(), i);
            QCOMPARE(listener.weight.load(), i * 1.5);
            QCOMPARE(listener.weights.load(), 1);
        }
    }

    void aFullPoolRefusesUntilARouteIsGivenBack() {
        CountingListener listener;
        std::vector<std::unique_ptr<ListenerRoute>> routes;
        for (int i = 0; i < ListenerRoute::kRouteCount; ++i) {
            routes.push_back(ListenerRoute::bind(listener));
        }
        // With every slot bound, one more bind returns null; dropping one route frees a slot for
        // the next bind.
        QVERIFY(ListenerRoute::bind(listener) == nullptr);
        routes.pop_back();
        QVERIFY(ListenerRoute::bind(listener) != nullptr);
    }

    void aRouteGivenBackReachesNoOne() {
        CountingListener listener;
        auto route = ListenerRoute::bind(listener);
        // The callback is copied while the route is bound and called after the route is given
        // back; it must not reach the listener.
        const WeighingCallback late = route->weighing();
        route.reset();
        late(weightOf(2.0));
        QCOMPARE(listener.weights.load(), 0);
    }

    // The listener may be destroyed right after its route: a weight being
    // delivered must be over by then.
    void givingARouteBackWaitsForAWeightBeingDelivered() {
        HoldingListener listener;
        auto route = ListenerRoute::bind(listener);
        std::thread library([call = route->weighing()] { call(weightOf(1.0)); });
        // Spin until the library thread is inside onWeight before giving the route back.
        while (!listener.entered) {
            std::this_thread::yield();
        }
        route.reset();
        // reset returned only after onWeight finished, so left is already true.
        QVERIFY(listener.left);
        library.join();
    }
};

QTEST_GUILESS_MAIN(ListenerRouteTest)
#include "tst_ListenerRoute.moc"
