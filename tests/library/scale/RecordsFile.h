// Alibi records the tests give the simulator (its --records-file) and then
// expect back from a read, field by field and line by line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace qeltest {

struct ExpectedRecord {
    int64_t id;
    std::string date, time;
    int32_t number;
    std::string user, product;
    float net, gross, tare;
    std::string unit;
    int16_t decimals;
    bool stable;
};

inline std::string Line(const ExpectedRecord& r) {
    char masses[96];
    std::snprintf(masses, sizeof masses, "%.3f;%.3f;%.3f", r.net, r.gross, r.tare);
    return std::to_string(r.id) + ";" + r.date + ";" + r.time + ";" + std::to_string(r.number) +
           ";" + r.user + ";" + r.product + ";" + masses + ";" + r.unit + ";" +
           std::to_string(r.decimals) + ";" + (r.stable ? "1" : "0");
}

// Writes `count` records, newest (the highest number) first, as the
// simulator's --records-file reads them.
inline std::vector<ExpectedRecord> WriteRecordsFile(const std::string& path, int count) {
    static const char* const kUnits[] = {"kg", "g", "lb", "ct", "N"};
    std::vector<ExpectedRecord> records;
    std::ofstream file(path);
    for (int i = count; i >= 1; --i) {
        ExpectedRecord r{i,
                         "2024-05-" + std::to_string(10 + i % 20),
                         "08:" + std::to_string(10 + i % 50) + ":00",
                         i * 3,
                         "U" + std::to_string(i % 7),
                         "Product " + std::to_string(i % 13),
                         i * 0.25f,
                         i * 0.25f + 1.5f,
                         1.5f,
                         kUnits[i % 5],
                         static_cast<int16_t>(i % 4),
                         i % 9 != 0};
        file << Line(r) << "\n";
        records.push_back(r);
    }
    return records;
}

inline int32_t UnitCodeOf(const std::string& unit) {
    if (unit == "kg")
        return 4;
    if (unit == "g")
        return 3;
    if (unit == "lb")
        return 5;
    if (unit == "ct")
        return 1;
    if (unit == "N")
        return 14;
    return 0;
}

}  // namespace qeltest
