// The rows a decoder hands to the pipeline reach the sink whole and in the
// order they were finished, with Begin before and End after them all, even
// when the ring of row buffers is reused many times or the decoder holds
// more rows than it has; and an error on either side stops both without a
// hang, the sink's own error reaching the decoder.

#include "RowPipeline.h"

#include "Exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 7;  // 24-bit rows of 21 bytes, 24 with their padding

// Row y filled with bytes that tell it from every other row.
void Fill(std::uint8_t* row, int y) {
    for (int i = 0; i < kWidth * 3; ++i) row[i] = std::uint8_t(y * 31 + i);
}

// Notes what it is given, checks each row's bytes, and may fail at one row or
// dawdle so that the decoder runs ahead.
class TRecordingSink : public IRowSink {
public:
    void Begin(const TImageInfo& info) override {
        began = true;
        row_.assign(std::size_t(RowStride(info.Width, BitsPerPixel(info.Format))), 0);
    }
    std::uint8_t* RowBuffer(int) override { return row_.data(); }
    void RowDone(int y) override {
        if (y == failAt) throw EInvalidImage("the sink refuses row " + std::to_string(y));
        if (slow && y % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<std::uint8_t> expected(std::size_t(kWidth) * 3);
        Fill(expected.data(), y);
        if (std::memcmp(row_.data(), expected.data(), expected.size()) != 0) damaged.push_back(y);
        EXPECT_FALSE(ended) << "row " << y << " after End";
        rows.push_back(y);
    }
    void End() override { ended = true; }

    bool began = false, ended = false, slow = false;
    int failAt = -1;
    std::vector<int> rows, damaged;

private:
    std::vector<std::uint8_t> row_;
};

TImageInfo Picture(int height) {
    TImageInfo info;
    info.Width = kWidth;
    info.Height = height;
    info.Format = pf24bit;
    return info;
}

// A decoder that asks for `held` rows at a time and finishes them in the
// order of `order`, then ends the picture.
void Decode(IRowSink& sink, const std::vector<int>& order, std::size_t held = 1) {
    sink.Begin(Picture(int(order.size())));
    for (std::size_t start = 0; start < order.size(); start += held) {
        std::vector<std::uint8_t*> buffers;
        for (std::size_t i = start; i < std::min(order.size(), start + held); ++i)
            buffers.push_back(sink.RowBuffer(order[i]));
        for (std::size_t i = start; i < std::min(order.size(), start + held); ++i) {
            Fill(buffers[i - start], order[i]);
            sink.RowDone(order[i]);
        }
    }
    sink.End();
}

std::vector<int> Rows(int count, bool bottomUp) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back(bottomUp ? count - 1 - i : i);
    return rows;
}

TEST(RowPipeline, EveryRowReachesTheSinkWholeInTheOrderFinished) {
    struct Case {
        const char* name;
        std::vector<int> order;
        std::size_t held;
        bool slowSink;
    };
    const Case cases[] = {
        {"top-down, the ring reused many times", Rows(1000, false), 1, false},
        {"bottom-up", Rows(300, true), 1, false},
        {"a slow sink, so the decoder waits for free buffers", Rows(600, false), 1, true},
        {"the decoder holds more rows than the ring has", Rows(200, false), TRowPipeline::kSlots + 9, true},
    };
    for (const Case& c : cases) {
        TRecordingSink sink;
        sink.slow = c.slowSink;
        {
            TRowPipeline pipeline(sink);
            Decode(pipeline, c.order, c.held);
        }
        EXPECT_TRUE(sink.began) << c.name;
        EXPECT_TRUE(sink.ended) << c.name;
        EXPECT_EQ(sink.rows, c.order) << c.name;
        EXPECT_TRUE(sink.damaged.empty()) << c.name << ": first damaged row " << sink.damaged.front();
    }
}

TEST(RowPipeline, TheSinksErrorReachesTheDecoderAndStopsIt) {
    TRecordingSink sink;
    sink.failAt = 100;
    std::string message;
    {
        TRowPipeline pipeline(sink);
        try {
            Decode(pipeline, Rows(5000, false));
        } catch (const EInvalidImage& e) {
            message = e.Message();
        }
    }
    EXPECT_EQ(message, "the sink refuses row 100");
    EXPECT_FALSE(sink.ended);
    // Rows before the failing one all arrived, none after it.
    EXPECT_EQ(sink.rows, Rows(100, false));
}

TEST(RowPipeline, ADecoderErrorEndsTheWorkerWithoutEnd) {
    TRecordingSink sink;
    sink.slow = true;
    {
        TRowPipeline pipeline(sink);
        pipeline.Begin(Picture(400));
        for (int y = 0; y < 150; ++y) {
            Fill(pipeline.RowBuffer(y), y);
            pipeline.RowDone(y);
        }
        pipeline.RowBuffer(150);  // the decoder fails with this row in hand
    }
    EXPECT_FALSE(sink.ended);
    EXPECT_TRUE(sink.damaged.empty());
    ASSERT_LE(sink.rows.size(), 150u);
    EXPECT_EQ(sink.rows, Rows(int(sink.rows.size()), false));
}

}  // namespace
