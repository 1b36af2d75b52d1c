/*
 * Forks a child that lowers its own peak counter, notes its resident size, runs the work and sends
 * the growth back through a pipe. The parent reads that one number, reaps the child and turns any
 * failure into an exception; -1 stands for "not measured" throughout.
 */
#include "bench/support/peak_memory.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace tavrel::bench {

namespace {

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status, in bytes; -1 when missing.
long long StatusBytes(const char* Key) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long long kilobytes = -1;
    const std::size_t keyLength = std::strlen(Key);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, Key, keyLength) == 0)
            std::sscanf(line + keyLength, "%lld", &kilobytes);
    std::fclose(status);
    // The kernel reports kB, so 2048 becomes 2097152 bytes.
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// Brings the peak ("VmHWM") down to the present resident size.
bool ResetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr)
        return false;
    const bool written = std::fputs("5", clear) >= 0;
    // The text is buffered until fclose, so a refusal by the kernel may show only there.
    return std::fclose(clear) == 0 && written;
}

} // namespace

long long PeakMemoryGrowth(const std::function<void()>& Work) {
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    // Empties the stdio buffers first, or the child would inherit pending output and could print
    // it again.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        long long growth = -1;
        if (ResetPeak()) {
            const long long before = StatusBytes("VmRSS:");
            try {
                Work();
                const long long peak = StatusBytes("VmHWM:");
                if (before >= 0 && peak >= 0)
                    growth = peak - before;
            } catch (...) {
            }
        }
        // _exit skips the exit handlers and static destructors copied from the parent.
        const bool sent = ::write(channel[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    long long growth = -1;
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of blocking.
    const bool received = ::read(channel[0], &growth, sizeof growth) == sizeof growth;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!received || growth < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the peak memory of the work could not be measured");
    return growth;
}

} // namespace tavrel::bench
