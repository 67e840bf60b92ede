/*
 * Produces and holds the scale's alibi records. A RecordGenerator walks a simulated clock over
 * working days and, from a seeded Mersenne Twister, turns each step into one ";"-separated record
 * line. AlibiMemory keeps the lines oldest first and hands them out by position from the newest.
 * Generate and AddOnTop share one generator per memory, so later records continue the same random
 * sequence, while Load replaces the lines with a file's contents and drops the generator.
 */
#include "scale/AlibiMemory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

namespace scalesim {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;

bool IsWeekend(sys_days day) {
    const std::chrono::weekday weekday{day};
    return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

// Limits of one product's random weighings; all three are counts of the smallest step, so with 3
// decimals a minNet of 150 means 0.150.
struct Product {
    const char* id;
    const char* unit;
    int decimals;
    std::int64_t minNet;  // in steps of the last decimal place
    std::int64_t maxNet;
    std::int64_t maxTare;
};

// Weighed goods with the unit and resolution a scale would use for them.
constexpr std::array<Product, 10> kProducts = {{
    {"P0001", "kg", 3, 150, 5800, 350},
    {"P0002", "kg", 3, 900, 2500, 0},
    {"P0017", "kg", 2, 120, 14500, 800},
    {"FLOUR-25", "kg", 2, 2480, 2520, 45},
    {"P0103", "g", 1, 35, 49990, 1200},
    {"SCREWS-M4", "g", 2, 100, 25000, 0},
    {"GOLD-585", "g", 3, 1200, 98000, 0},
    {"LB-BOX-2", "lb", 2, 50, 2200, 120},
    {"STONE-7", "ct", 3, 150, 12000, 0},
    {"SPRING-K", "N", 1, 10, 4900, 0},
}};

constexpr std::array<const char*, 6> kUsers = {"ADMIN", "U01", "U02", "ANNA", "PIOTR", "OPER7"};

// Renders steps as a decimal with `decimals` places: 2480 with 2 decimals gives scale 100, then
// "24" and "80", i.e. "24.80". The fraction is zero-padded, so 5 with 3 decimals is "0.005".
std::string FormatFixed(std::int64_t steps, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    char buffer[48];
    if (decimals == 0) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(steps));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld.%0*lld", static_cast<long long>(steps / scale),
                      decimals, static_cast<long long>(steps % scale));
    }
    return buffer;
}

}  // namespace

class RecordGenerator {
public:
    explicit RecordGenerator(std::uint64_t seed) : random_(seed) {}

    // Fields in order: id, date, time, number of the day, user, product, net, gross (net plus
    // tare), tare, unit, decimals, stable flag. The clock moves before the fields are built, so
    // the first record already lies after 06:00 and carries day number 1.
    std::string Next(std::int64_t recordId) {
        AdvanceClock();
        const Product& product = kProducts[PickProduct()];
        const std::int64_t net = Between(product.minNet, product.maxNet);
        const std::int64_t tare = Chance(40) ? Between(0, product.maxTare) : 0;
        const bool stable = !Chance(3);
        const std::chrono::year_month_day date{day_};
        const std::chrono::hh_mm_ss time{timeOfDay_};
        char buffer[256];
        std::snprintf(
            buffer, sizeof buffer, "%lld;%04d-%02u-%02u;%02d:%02d:%02d;%d;%s;%s;%s;%s;%s;%s;%d;%d",
            static_cast<long long>(recordId), static_cast<int>(date.year()),
            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count()), numberOfDay_, kUsers[user_], product.id,
            FormatFixed(net, product.decimals).c_str(),
            FormatFixed(net + tare, product.decimals).c_str(),
            FormatFixed(tare, product.decimals).c_str(), product.unit, product.decimals,
            stable ? 1 : 0);
        return buffer;
    }

private:
    // Inclusive on both ends: Between(8, 240) takes the generator output modulo 233 and adds 8.
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return low +
               static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool Chance(int percent) { return Between(1, 100) <= percent; }

    std::size_t PickProduct() {
        // A scale mostly weighs the same few goods.
        if (Chance(60)) {
            // Products 0 to 2 win here 60% of the time plus their share of the remaining 40%,
            // about 72% together.
            return static_cast<std::size_t>(Between(0, 2));
        }
        return static_cast<std::size_t>(Between(0, kProducts.size() - 1));
    }

    // Weighings happen on working days between 06:00 and 22:00, with gaps of seconds to
    // an hour; a new day restarts the weighing number and may change the operator.
    void AdvanceClock() {
        timeOfDay_ += seconds(Chance(80) ? Between(8, 240) : Between(240, 3600));
        ++numberOfDay_;
        // The number was already increased, so a gap crossing 22:00 still leaves the new day's
        // first record with number 1 below.
        if (timeOfDay_ < std::chrono::hours(22)) {
            if (Chance(2)) {
                user_ = static_cast<std::size_t>(Between(0, kUsers.size() - 1));
            }
            return;
        }
        // Mostly the next day; about 15% of the time two to four days pass, and the loop moves a
        // weekend landing on to Monday.
        day_ += days(Chance(85) ? 1 : Between(2, 4));
        while (IsWeekend(day_)) {
            day_ += days(1);
        }
        timeOfDay_ = std::chrono::hours(6) + seconds(Between(0, 5400));
        numberOfDay_ = 1;
        user_ = static_cast<std::size_t>(Between(0, kUsers.size() - 1));
    }

    std::mt19937_64 random_;
    sys_days day_ = std::chrono::year(2023) / std::chrono::January / 2;  // a Monday
    seconds timeOfDay_ = std::chrono::hours(6);
    int numberOfDay_ = 0;
    std::size_t user_ = 1;
};

// Defined here, where RecordGenerator is complete, because std::unique_ptr needs the full type to
// destroy it.
AlibiMemory::AlibiMemory() = default;
AlibiMemory::~AlibiMemory() = default;
AlibiMemory::AlibiMemory(AlibiMemory&&) noexcept = default;
AlibiMemory& AlibiMemory::operator=(AlibiMemory&&) noexcept = default;

AlibiMemory AlibiMemory::Generate(std::int64_t count, std::uint64_t seed) {
    AlibiMemory memory;
    memory.oldestFirst_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    memory.AddOnTop(count, seed);
    return memory;
}

void AlibiMemory::AddOnTop(std::int64_t count, std::uint64_t seed) {
    // Only the first call uses the seed; later calls continue the existing generator and ignore
    // `seed`.
    if (!generator_) {
        generator_ = std::make_unique<RecordGenerator>(seed);
    }
    for (std::int64_t i = 0; i < count; ++i) {
        // Ids follow the current count: after 1000 records the next is 1001.
        oldestFirst_.push_back(generator_->Next(Count() + 1));
    }
}

bool AlibiMemory::Load(const std::string& path, AlibiMemory& memory, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open records file " + path;
        return false;
    }
    std::vector<std::string> newestFirst;
    std::string line;
    while (std::getline(file, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        newestFirst.push_back(line);
    }
    // bad() rather than fail(), since getline sets failbit at the normal end of file.
    if (file.bad()) {
        error = "cannot read records file " + path;
        return false;
    }
    // Reversing makes Line(0) the first record line of the file. The target memory is only changed
    // once the whole file was read.
    memory.oldestFirst_.assign(newestFirst.rbegin(), newestFirst.rend());
    // A later AddOnTop then starts the sequence of its seed on top of the loaded lines.
    memory.generator_.reset();
    return true;
}

}  // namespace scalesim
