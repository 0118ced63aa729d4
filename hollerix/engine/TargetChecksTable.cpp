#include "TargetChecksTable.h"

#include <QHash>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Sets in chunks that never move, found without a lock through the array
// of chunk pointers; only entering a set takes the lock.
constexpr quint32 chunkSize = 1024;
constexpr quint32 maxChunks = 16384;

struct Table
{
    std::mutex mutex;
    std::array<std::atomic<TargetChecks *>, maxChunks> chunks{};
    quint32 count = 1; // 0 is the defaults
    // By a hash of the content, the numbers with that hash.
    std::unordered_map<size_t, std::vector<quint32>> byHash;
};

Table &table()
{
    static Table *const instance = new Table; // lives as long as the program
    return *instance;
}

size_t hashOf(const TargetChecks &c)
{
    return qHashMulti(0, c.url, c.statuses, c.keyword, c.keywordAbsent, c.timeLimitMs, c.verifyCertificate,
                      c.certificateDays, c.caFile, c.echoCount, c.echoSpacingMs, c.maxLossPercent, c.maxMedianMs);
}

} // namespace

quint32 TargetChecksTable::enter(const TargetChecks &checks)
{
    if (checks.isDefault())
        return 0;
    Table &t = table();
    const size_t hash = hashOf(checks);
    const std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<quint32> &same = t.byHash[hash];
    for (const quint32 id : same) {
        if (at(id) == checks)
            return id;
    }
    const quint32 id = t.count;
    if (id / chunkSize >= maxChunks)
        qFatal("more distinct target checks than a list can hold");
    TargetChecks *chunk = t.chunks[id / chunkSize].load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new TargetChecks[chunkSize];
        t.chunks[id / chunkSize].store(chunk, std::memory_order_release);
    }
    chunk[id % chunkSize] = checks;
    ++t.count;
    same.push_back(id);
    return id;
}

const TargetChecks &TargetChecksTable::at(quint32 id)
{
    static const TargetChecks defaults;
    if (id == 0)
        return defaults;
    // A number is handed out only after its set was written, and reaches
    // another thread only through whatever handed it the target.
    return table().chunks[id / chunkSize].load(std::memory_order_acquire)[id % chunkSize];
}
