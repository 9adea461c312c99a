// A file range mapped for one forward read. Entry operations: map, bringIn, letGo.
//
// The guard against SIGBUS: every live mapping holds a slot of a small table (its address range and
// a broken flag, all atomics, so that the handler may read them at any moment). The process's
// SIGBUS handler is installed with the first mapping and kept. On a bus error inside a slot's range
// it maps zero pages over the rest of that range (MAP_FIXED, anonymous) and sets the flag: the
// faulting load is retried and reads a zero. A bus error elsewhere goes to the handler there was
// before, or, when there was none, takes the default action (the fault comes again without the
// handler).
#include "io/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it (EINVAL) and fault pages in one by one
#endif

namespace kesto {

namespace {

constexpr int GUARD_SLOTS = 16;

struct GuardSlot {
    std::atomic<std::uintptr_t> begin{0};  // 0: the slot is free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> broken{false};
};

GuardSlot guardSlots[GUARD_SLOTS];
std::mutex guardMutex;  // taking and giving back slots, installing the handler
bool handlerInstalled = false;
struct sigaction previousAction {};
std::uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : guardSlots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) continue;
        const std::uintptr_t page = address & ~(pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        slot.broken.store(true, std::memory_order_release);
        return;
    }
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL);
    }
}

// Takes a slot for [begin, end), the handler installed; -1 when none is free.
int takeSlot(std::uintptr_t begin, std::uintptr_t end) {
    std::lock_guard<std::mutex> lock(guardMutex);
    if (!handlerInstalled) {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &previousAction) != 0) return -1;
        handlerInstalled = true;
    }
    for (int i = 0; i < GUARD_SLOTS; ++i) {
        if (guardSlots[i].begin.load(std::memory_order_relaxed) != 0) continue;
        guardSlots[i].broken.store(false, std::memory_order_relaxed);
        guardSlots[i].end.store(end, std::memory_order_release);
        guardSlots[i].begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

void giveBackSlot(int slot) {
    std::lock_guard<std::mutex> lock(guardMutex);
    guardSlots[slot].begin.store(0, std::memory_order_release);
    guardSlots[slot].end.store(0, std::memory_order_release);
}

}  // namespace

bool MappedFile::map(int fd, std::uint64_t offset, std::size_t length) {
    unmap();
    if (length == 0) return false;
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset & ~static_cast<std::uint64_t>(pageSize - 1);
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const std::size_t span = lead + length;
    void* at = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (at == MAP_FAILED) return false;
    auto* base = static_cast<char*>(at);
    slot_ = takeSlot(reinterpret_cast<std::uintptr_t>(base), reinterpret_cast<std::uintptr_t>(base) + span);
    if (slot_ < 0) {
        ::munmap(at, span);
        return false;
    }
    ::madvise(at, span, MADV_SEQUENTIAL);
    base_ = base;
    lead_ = lead;
    length_ = length;
    span_ = span;
    letGoTo_ = 0;
    return true;
}

void MappedFile::unmap() {
    if (base_ == nullptr) return;
    giveBackSlot(slot_);
    ::munmap(base_, span_);
    base_ = nullptr;
    slot_ = -1;
    length_ = span_ = 0;
}

bool MappedFile::bringIn(std::size_t from, std::size_t count) const {
    if (from >= length_) return true;
    if (count > length_ - from) count = length_ - from;
    const std::size_t begin = (lead_ + from) & ~(pageSize - 1);
    const std::size_t end = lead_ + from + count;
    while (::madvise(base_ + begin, end - begin, MADV_POPULATE_READ) != 0) {
        if (errno == EFAULT) return false;  // beyond the file's end now
        if (errno != EINTR && errno != EAGAIN) break;  // not known here: pages come in as they are read
    }
    return !broken();
}

void MappedFile::letGo(std::size_t before) {
    const std::size_t to = (lead_ + before) & ~(pageSize - 1);
    if (to <= letGoTo_) return;
    ::madvise(base_ + letGoTo_, to - letGoTo_, MADV_DONTNEED);
    letGoTo_ = to;
}

bool MappedFile::broken() const {
    return slot_ >= 0 && guardSlots[slot_].broken.load(std::memory_order_acquire);
}

}  // namespace kesto
