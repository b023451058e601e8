/*
 * Wraps each C allocation function around the C library's own, keeping a running total of the
 * usable sizes of live blocks and the highest total seen. Allocations go through added(), frees
 * through removed() or a subtraction in realloc, and the aligned forms all go through memalign.
 * Both counters are shared by every thread; peakGrowth() resets the peak before it runs its
 * function.
 */
#include "MemoryMeter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace {

std::atomic<qint64> g_live{0};
std::atomic<qint64> g_peak{0};

} // namespace

#ifndef ZEL_SANITIZED_ALLOCATOR

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
}

namespace {

void added(void *p)
{
    if (!p)
        return;
    // fetch_add returns the old total, so the block's size is added again to get the new one: 1000
    // live plus a 48-byte block gives 1048.
    const qint64 now = g_live.fetch_add(qint64(malloc_usable_size(p)), std::memory_order_relaxed)
        + qint64(malloc_usable_size(p));
    qint64 peak = g_peak.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads peak, so the loop ends once the stored peak is at
    // least now, whichever thread raised it.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void removed(void *p)
{
    if (p)
        g_live.fetch_sub(qint64(malloc_usable_size(p)), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    added(p);
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    added(p);
    return p;
}

void *realloc(void *old, size_t size)
{
    const qint64 before = old ? qint64(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, size);
    if (p) {
        g_live.fetch_sub(before, std::memory_order_relaxed);
        added(p);
    } else if (size == 0) {
        g_live.fetch_sub(before, std::memory_order_relaxed);   // freed
    }
    return p;
}

void free(void *p)
{
    removed(p);
    __libc_free(p);
}

void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    added(p);
    return p;
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void *valloc(size_t size) { return memalign(4096, size); }

// Rounds the size up to whole 4096-byte pages: 5000 becomes 8192.
void *pvalloc(size_t size) { return memalign(4096, (size + 4095) & ~size_t(4095)); }

} // extern "C"

#endif

namespace MemoryMeter {

#ifdef ZEL_SANITIZED_ALLOCATOR
bool available() { return false; }
#else
bool available() { return true; }
#endif

qint64 liveBytes() { return g_live.load(); }

qint64 peakGrowth(const std::function<void()> &fn)
{
    const qint64 before = g_live.load();
    // Resetting the peak to the current total makes the result cover only fn: 1000 live before and
    // a high of 5000 during fn gives 4000.
    g_peak.store(before);
    fn();
    return g_peak.load() - before;
}

} // namespace MemoryMeter
