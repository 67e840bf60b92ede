/*
 * Copies a read plan's choices into the finished read, and turns a verdict into the completeness
 * flag and, after a mismatch, the memory to avoid.
 */
#include "FinishedRead.h"

void FinishedRead::applyPlan(const ReadPlan& plan) {
    kind = plan.kind;
    stopAfter = plan.kind == ReadPlan::Kind::Incremental ? plan.stopAfter : 0;
    memoryId = plan.memoryId;
    excludedMemoryId = plan.excludedMemoryId;
}

void FinishedRead::applyVerdict(const ReadVerdict& verdict) {
    if (verdict.kind == ReadVerdict::Kind::Mismatch) {
        excludedMemoryId = verdict.memoryId;
        memoryId = 0;
    }
    complete = verdict.kind == ReadVerdict::Kind::Verified;
}
