#pragma once
// Counts the heap memory of the test process: malloc, calloc, realloc, the aligned
// forms and free are replaced by counting wrappers around the C library's own (so
// operator new and the Qt containers are counted too). Linked only into the tests
// that measure memory.
#include <QtGlobal>
#include <functional>

namespace MemoryMeter {

// False in a build with AddressSanitizer, whose own allocator takes these functions:
// nothing is counted then.
bool available();

// Bytes allocated and not yet freed (usable sizes of the live blocks).
qint64 liveBytes();
// The highest liveBytes() reached while fn ran, minus liveBytes() before it: how much
// more memory fn needed at its peak. Counts every thread of the process.
qint64 peakGrowth(const std::function<void()> &fn);

} // namespace MemoryMeter
