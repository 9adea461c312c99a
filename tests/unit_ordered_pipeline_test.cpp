// OrderedPipeline: items come back to the consumer in the order they were submitted, however the
// workers finish them, and with no more in flight than were given; cancel() wakes every wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "batch/ordered_pipeline.h"

namespace kesto {
namespace {

struct Item {
    int number = -1;
    int worked = 0;  // times a worker or the consumer did it
};

TEST(OrderedPipeline, TheConsumerGetsEveryItemInSubmissionOrderWhoeverDidIt) {
    constexpr int kItems = 2000;
    constexpr int kWorkers = 3;
    OrderedPipeline<Item> pipeline;
    std::vector<Item> pool(5);
    for (Item& item : pool) pipeline.give(&item);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};

    std::thread producer([&] {
        for (int n = 0; n < kItems; ++n) {
            Item* item = pipeline.takeFree();
            ASSERT_NE(item, nullptr);
            item->number = n;
            item->worked = 0;
            const int now = ++inFlight;
            for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);) {}
            pipeline.submit(item, n % 7 != 0);  // every seventh needs no work
        }
        pipeline.close();
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            std::mt19937 random(w);
            while (Item* item = pipeline.takeWork()) {
                if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
                ++item->worked;
                pipeline.finish(item);
            }
        });
    }
    int expected = 0;
    while (expected < kItems) {
        Item* work = nullptr;
        Item* item = pipeline.next(&work, true);
        if (work != nullptr) {  // the consumer helps
            ++work->worked;
            pipeline.finish(work);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->number, expected);
        EXPECT_EQ(item->worked, expected % 7 != 0 ? 1 : 0);
        ++expected;
        --inFlight;
        pipeline.release(item);
    }
    producer.join();
    for (std::thread& worker : workers) worker.join();
    EXPECT_LE(mostInFlight.load(), 5);
    Item* work = nullptr;
    EXPECT_EQ(pipeline.next(&work, false), nullptr);
    EXPECT_EQ(work, nullptr);
}

TEST(OrderedPipeline, CancelWakesTheProducerTheWorkersAndTheConsumer) {
    OrderedPipeline<Item> pipeline;
    Item only;
    pipeline.give(&only);
    pipeline.submit(pipeline.takeFree(), true);
    Item* work = pipeline.takeWork();  // held by a worker that never finishes it
    ASSERT_EQ(work, &only);
    std::thread producer([&] { EXPECT_EQ(pipeline.takeFree(), nullptr); });
    std::thread worker([&] { EXPECT_EQ(pipeline.takeWork(), nullptr); });
    std::thread consumer([&] {
        Item* help = nullptr;
        EXPECT_EQ(pipeline.next(&help, true), nullptr);
        EXPECT_EQ(help, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pipeline.cancel();
    producer.join();
    worker.join();
    consumer.join();
}

}  // namespace
}  // namespace kesto
