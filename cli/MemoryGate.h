#pragma once
// How much memory the batch's conversions may hold at once, and the gate
// that keeps the sum of their budgets (ConversionBudget) within it: a large
// icon waits until the conversions under way have finished, so that fewer of
// them run at once, and a conversion whose budget alone is over the limit is
// refused before any buffer sized from its picture exists.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

// The memory this process can be given now, in bytes: the kernel's estimate
// of available memory (MemAvailable), within what the control group still
// allows (memory.max less memory.current, cgroup v2) and what the address
// space limit (ulimit -v) leaves; 0 when none of them can be read.
std::uint64_t AvailableMemory();

// The default limit: three quarters of `available`, the rest left to the
// program itself and to the system; 1 GiB when nothing is known.
std::uint64_t DefaultMemoryLimit(std::uint64_t available);

// A size as given to --memory: a whole number of bytes or of K, M, G or T
// (binary multiples, either case, an optional "iB" or "B" after them);
// nothing for anything else, 0 or a number beyond 64 bits.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

// "1.5 GiB", "300 MiB": a size for messages.
std::string MemoryText(std::uint64_t bytes);

class TMemoryGate {
public:
    explicit TMemoryGate(std::uint64_t limit) : limit_(limit) {}

    // Waits until `bytes` more fit within the limit, or until no conversion
    // holds any; the memory counts as held until the returned object is
    // destroyed. Raises Exception when `bytes` alone exceed the limit.
    std::shared_ptr<const void> Admit(std::uint64_t bytes);

private:
    void Release(std::uint64_t bytes);

    const std::uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t held_ = 0;
};
