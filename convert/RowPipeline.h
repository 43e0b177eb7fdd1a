#pragma once
// A row sink that hands the decoded rows to a second thread, so that
// decoding and what the sink does with each row (smooth scaling into every
// image of the icon) run side by side on two cores.
//
// The decoder's thread calls the pipeline as it would the sink itself; the
// pipeline gives it row buffers from a small ring and queues each finished
// row, and the worker thread copies the rows, in the order they were
// finished, into the sink. Everything but the rows (the size the sink asks
// for, Begin, End) is passed on in the decoder's thread, Begin before the
// worker starts and End after it has taken every row, so the sink sees one
// caller at a time. WantsRow is asked from the decoder's thread while the
// worker runs: the sink must answer it from what Begin set up alone.
//
// An error of the sink in the worker stops the worker and is raised in the
// decoder's thread at its next call; an error of the decoder stops the
// worker when the pipeline is destroyed. The ring holds kSlots rows, so
// memory grows with the picture's width, as the sink's own row does; a
// decoder that holds every slot at once gets another rather than waiting.
// Where no thread can be started, the rows go straight to the sink.

#include "ImageCodec.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TRowPipeline final : public IRowSink {
public:
    // Rows the decoder may have in hand (asked for, not yet finished) at
    // once, plus room for the worker to run behind.
    static constexpr int kSlots = 32;

    explicit TRowPipeline(IRowSink& sink) : sink_(sink) {}
    ~TRowPipeline() override;
    TRowPipeline(const TRowPipeline&) = delete;
    TRowPipeline& operator=(const TRowPipeline&) = delete;

    bool WantsStraightAlpha() const override { return sink_.WantsStraightAlpha(); }
    TImageSize SmallestUsefulSize(int width, int height) const override {
        return sink_.SmallestUsefulSize(width, height);
    }
    void Begin(const TImageInfo& info) override;
    bool WantsRow(int y) const override { return sink_.WantsRow(y); }
    std::uint8_t* RowBuffer(int y) override;
    void RowDone(int y) override;
    void End() override;

private:
    struct TSlot {
        std::vector<std::uint8_t> Bytes;
        int Row = -1;
    };
    void Work();
    // Ends the worker: after it has taken every queued row (`drain`), or at
    // once. Raises the worker's error, if it had one, when draining.
    void Stop(bool drain);

    IRowSink& sink_;
    std::size_t stride_ = 0;
    std::vector<TSlot> slots_;
    std::vector<int> free_;                    // slots the decoder may take
    std::deque<int> ready_;                    // finished rows, oldest first
    std::vector<std::pair<int, int>> inHand_;  // rows the decoder has asked for and not finished, with their slots
    std::mutex mutex_;
    std::condition_variable rowReady_, slotFree_;
    bool busy_ = false;  // the worker is passing a row to the sink
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};
