/*
 * A row sink that sits between a decoder and another sink and moves the work of the real sink onto
 * a worker thread. The decoder writes each row into a slot of a ring that Begin allocates, and
 * RowDone queues that slot. Work then copies the queued slots into the sink in the order they were
 * finished and hands each slot back to the free list. One mutex guards the free list, the queue,
 * the rows in hand and the failure, and two condition variables signal rows that are ready and
 * slots that are free. If the thread cannot be started, every call goes straight to the sink.
 */
#include "RowPipeline.h"

#include "Exception.h"
#include "Graphics.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

TRowPipeline::~TRowPipeline() {
    // This stops without draining, so queued rows are dropped and a stored worker error is not
    // raised.
    if (worker_.joinable()) Stop(false);
}

void TRowPipeline::Begin(const TImageInfo& info) {
    sink_.Begin(info);
    // Every slot holds one full sink row, so the stride has to be known before the ring is sized.
    stride_ = RowStride(info.Width, BitsPerPixel(info.Format));
    try {
        slots_.resize(kSlots);
        for (int i = 0; i < kSlots; ++i) {
            slots_[std::size_t(i)].Bytes.assign(stride_, 0);
            free_.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    try {
        worker_ = std::thread(&TRowPipeline::Work, this);
    } catch (const std::system_error&) {
        // No second thread to be had: the decoder's thread does the work.
        slots_.clear();
        free_.clear();
    }
}

std::uint8_t* TRowPipeline::RowBuffer(int y) {
    if (!worker_.joinable()) return sink_.RowBuffer(y);
    std::unique_lock lock(mutex_);
    // The third case is an idle worker with an empty queue: then no slot can ever come back, and
    // waiting would deadlock.
    slotFree_.wait(lock, [&] { return !free_.empty() || failure_ || (ready_.empty() && !busy_); });
    if (failure_) {
        lock.unlock();
        // The worker has already returned, so Stop joins at once and rethrows the stored error,
        // and the rest of this call never runs.
        Stop(true);  // raises the worker's error
    }
    int slot = 0;
    if (free_.empty()) {
        // Every slot is in the decoder's hand, none queued: the worker can
        // free none, so the ring grows by one.
        slot = int(slots_.size());
        try {
            slots_.push_back(TSlot{std::vector<std::uint8_t>(stride_, 0), -1});
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    } else {
        slot = free_.back();
        free_.pop_back();
    }
    inHand_.emplace_back(y, slot);
    return slots_[std::size_t(slot)].Bytes.data();
}

void TRowPipeline::RowDone(int y) {
    if (!worker_.joinable()) {
        sink_.RowDone(y);
        return;
    }
    std::unique_lock lock(mutex_);
    if (failure_) {
        lock.unlock();
        Stop(true);
    }
    // The decoder may hold several rows at once and finish them in any order, so the slot is found
    // by row number rather than by position.
    const auto held = std::find_if(inHand_.begin(), inHand_.end(), [y](const auto& h) { return h.first == y; });
    if (held == inHand_.end()) throw Exception("Row " + std::to_string(y) + " was finished without being asked for");
    const int slot = held->second;
    inHand_.erase(held);
    slots_[std::size_t(slot)].Row = y;
    ready_.push_back(slot);
    lock.unlock();
    rowReady_.notify_one();
}

void TRowPipeline::End() {
    if (worker_.joinable()) Stop(true);
    sink_.End();
}

void TRowPipeline::Work() {
    for (;;) {
        std::unique_lock lock(mutex_);
        rowReady_.wait(lock, [&] { return !ready_.empty() || stopping_; });
        // The loop returns only once the queue is empty, so a draining Stop gets every queued row
        // into the sink first.
        if (ready_.empty()) return;  // stopping, and every row taken
        const int slot = ready_.front();
        ready_.pop_front();
        // busy_ is set under the lock. Without it, RowBuffer could see an empty queue while this
        // row is still being copied and grow the ring when it doesn't need to.
        busy_ = true;
        lock.unlock();
        // The slot is in neither free_ nor ready_ while it is copied, so the decoder cannot be
        // handed it and the lock can stay released.
        const TSlot& row = slots_[std::size_t(slot)];
        try {
            std::memcpy(sink_.RowBuffer(row.Row), row.Bytes.data(), stride_);
            sink_.RowDone(row.Row);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            ready_.clear();
            lock.unlock();
            slotFree_.notify_one();
            return;
        }
        lock.lock();
        busy_ = false;
        free_.push_back(slot);
        lock.unlock();
        slotFree_.notify_one();
    }
}

void TRowPipeline::Stop(bool drain) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // When not draining, the queued rows are discarded, so the worker wakes, finds the queue
        // empty and returns.
        if (!drain) ready_.clear();
    }
    rowReady_.notify_one();
    worker_.join();
    // exchange clears failure_, so the same error is not raised twice.
    if (drain && failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
