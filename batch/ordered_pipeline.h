// OrderedPipeline: the hand-off between the threads of the entry feed through one reading thread
// (batch/entry_feed.cpp), a bounded queue that keeps the producer's order. (A file walked in
// stretches has a queue of its own, StretchQueue in batch/stretch_feed.cpp, whose batches come
// back to the walker that filled them.)
//
// A fixed set of items circulates: the producer takes a free one, fills it and submits it; an item
// that needs work goes to the workers (any of them, in any order), who finish it; the consumer
// takes the items back in the order they were submitted, each once it is finished, and frees them,
// or hands one back for more work (workAgain: the rest of a batch whose rows did not fit a round).
// Memory stays that of the items given, however long the input. cancel() wakes every wait: the
// producer and the workers then get nullptr and stop; close() says no more items come, so workers
// stop once the work is done.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace kesto {

template <typename Item>
class OrderedPipeline {
public:
    // Adds `item` to the free ones (at the start).
    void give(Item* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(item);
        freed_.notify_one();
    }

    // Producer: a free item, waiting for one; nullptr once cancelled.
    Item* takeFree() {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return !free_.empty() || cancelled_; });
        if (cancelled_) return nullptr;
        Item* item = free_.front();
        free_.pop_front();
        return item;
    }

    // Producer: the next item in order; it goes to the workers when it `needsWork`, else it is
    // finished already.
    void submit(Item* item, bool needsWork) {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back({item, !needsWork});
        if (needsWork) work_.push_back(item);
        if (needsWork) workAdded_.notify_one();
        consumable_.notify_one();
    }

    // Producer: no more items come.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        workAdded_.notify_all();
    }

    // Worker: an item to work on, waiting for one; nullptr when there is none and none will come.
    Item* takeWork() {
        std::unique_lock<std::mutex> lock(mutex_);
        workAdded_.wait(lock, [&] { return !work_.empty() || closed_ || cancelled_; });
        return popWork();
    }

    // Worker: `item` is done.
    void finish(Item* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Slot& slot : order_) {
            if (slot.item == item) slot.done = true;
        }
        consumable_.notify_one();
    }

    // Consumer: the next item in order when it is finished, else (when `work` is given) an item
    // waiting for work, put in *work, that the consumer does itself; with `wait`, waits for one.
    // nullptr (and no work) without `wait`, or once cancelled.
    Item* next(Item** work, bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] {
            return (!order_.empty() && order_.front().done) || (work != nullptr && !work_.empty()) || cancelled_;
        };
        if (wait) {
            consumable_.wait(lock, ready);
        } else if (!ready()) {
            return nullptr;
        }
        if (cancelled_) return nullptr;
        if (!order_.empty() && order_.front().done) {
            Item* item = order_.front().item;
            order_.pop_front();
            return item;
        }
        *work = popWork();
        return nullptr;
    }

    // Consumer: `item`, taken from next(), is not finished after all: it goes back to the front of
    // the order, and to the front of the work, to be worked on again.
    void workAgain(Item* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_front({item, false});
        work_.push_front(item);
        workAdded_.notify_one();
    }

    // Consumer: `item` may be filled again.
    void release(Item* item) { give(item); }

    // Wakes every wait; the producer and the workers get nullptr from now on.
    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        freed_.notify_all();
        workAdded_.notify_all();
        consumable_.notify_all();
    }

private:
    struct Slot {
        Item* item;
        bool done;
    };

    Item* popWork() {
        if (work_.empty() || cancelled_) return nullptr;
        Item* item = work_.front();
        work_.pop_front();
        return item;
    }

    std::mutex mutex_;
    // Each side waits on its own: a change wakes only a thread it can serve.
    std::condition_variable freed_;       // the producer: an item was freed
    std::condition_variable workAdded_;   // the workers: work was submitted, or no more comes
    std::condition_variable consumable_;  // the consumer: an item was submitted or finished
    std::deque<Item*> free_;
    std::deque<Slot> order_;  // submitted, not yet taken by the consumer
    std::deque<Item*> work_;  // submitted, not yet taken by a worker
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace kesto
