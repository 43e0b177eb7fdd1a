/*
 * Estimates free memory from /proc, the cgroup v2 files and getrlimit, and keeps the smallest
 * figure that could be read. It also parses --memory sizes and formats sizes for messages.
 * TMemoryGate holds a byte count under a mutex. Admit blocks on a condition variable until the
 * request fits, then hands back a token whose deleter calls Release, which lowers the count and
 * wakes every waiter. A caller asks for admission before allocating, and holds the token for as
 * long as the memory is in use.
 */
#include "MemoryGate.h"

#include "Exception.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

// The number after `key` in a "Key:   value kB" file such as /proc/meminfo,
// times 1024; nothing when the key is missing.
std::optional<std::uint64_t> KiBField(const char* file, std::string_view key) {
    // A file that cannot be opened leaves the stream failed, so the loop never runs and nothing is
    // returned. For example, "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key)) continue;
        std::istringstream fields(line.substr(key.size()));
        std::uint64_t kib = 0;
        if (fields >> kib) return kib * 1024;
    }
    return std::nullopt;
}

// A cgroup v2 file holding one number, or "max".
std::optional<std::uint64_t> CgroupNumber(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    // "max" is cgroup v2's word for no limit, so the group then sets no bound.
    if (!(in >> text) || text == "max") return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole word must be digits; a number followed by anything else is treated as unreadable.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What the control group of this process still allows.
std::optional<std::uint64_t> CgroupRoom() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // In cgroup v2 the single "0::" line carries the group's path, which is appended to the
        // cgroup mount point.
        if (!line.starts_with("0::")) continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const auto max = CgroupNumber(folder + "/memory.max");
        if (!max) return std::nullopt;
        // An unreadable usage counts as 0, so the room is the whole limit.
        const std::uint64_t current = CgroupNumber(folder + "/memory.current").value_or(0);
        // When usage is already over the limit the room is 0 instead of wrapping, e.g. max 512 MiB
        // with 600 MiB current.
        return *max > current ? *max - current : 0;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> AddressSpaceRoom() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::uint64_t used = KiBField("/proc/self/status", "VmSize:").value_or(0);
    return limit.rlim_cur > used ? std::uint64_t(limit.rlim_cur) - used : 0;
}

}  // namespace

std::uint64_t AvailableMemory() {
    std::optional<std::uint64_t> room = KiBField("/proc/meminfo", "MemAvailable:");
    // Each bound that was read can only narrow the room. For example, 8 GiB available with 2 GiB
    // of cgroup room and no address-space limit gives 2 GiB.
    for (const std::optional<std::uint64_t> other : {CgroupRoom(), AddressSpaceRoom()})
        if (other) room = room ? std::min(*room, *other) : *other;
    return room.value_or(0);
}

std::uint64_t DefaultMemoryLimit(std::uint64_t available) {
    // Dividing before multiplying keeps the product from overflowing near 2^64. For example, 8 GiB
    // gives 6 GiB.
    return available == 0 ? std::uint64_t(1) << 30 : available / 4 * 3;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // end == data means no digit was read at all.
    if (error != std::errc() || end == text.data() || value == 0) return std::nullopt;
    std::string unit(end, text.data() + text.size());
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The unit is upper-cased first, so "kib" and "KB" both become "K", while a lone "B" stays and
    // means bytes.
    if (unit.ends_with("IB") && unit.size() == 3)
        unit.resize(1);
    else if (unit.ends_with("B") && unit.size() == 2)
        unit.resize(1);
    int shift = 0;
    if (unit == "K")
        shift = 10;
    else if (unit == "M")
        shift = 20;
    else if (unit == "G")
        shift = 30;
    else if (unit == "T")
        shift = 40;
    else if (!unit.empty() && unit != "B")
        return std::nullopt;
    // The value must still fit after the shift: with T (shift 40), at most 2^24 - 1 is accepted.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

std::string MemoryText(std::uint64_t bytes) {
    char text[32];
    // Below 1 GiB the MiB figure is rounded up, so that 1 byte shows as "1 MiB" and not "0 MiB".
    if (bytes >= (std::uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1 << 30));
    else
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
    return text;
}

std::shared_ptr<const void> TMemoryGate::Admit(std::uint64_t bytes) {
    // The check runs before the lock is taken, so a request that could never fit fails at once
    // instead of waiting forever.
    if (bytes > limit_)
        throw Exception("The icon would need about " + MemoryText(bytes) + " of memory, more than the " +
                        MemoryText(limit_) + " that conversions may use here (see --memory)");
    std::unique_lock lock(mutex_);
    // bytes <= limit_: with nothing held, it always fits.
    freed_.wait(lock, [&] { return held_ + bytes <= limit_; });
    held_ += bytes;
    // The token only needs to live as long as the icon; its deleter gives
    // the memory back.
    return std::shared_ptr<const void>(this, [bytes](TMemoryGate* gate) { gate->Release(bytes); });
}

void TMemoryGate::Release(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    // All waiters are woken because their requests differ in size, and several may now fit at
    // once.
    freed_.notify_all();
}
