#pragma once

// The result channel: an unbounded first-in first-out queue of completed
// cases with any number of senders (workers, the driver itself) and one
// receiver (the driver). Sending never blocks for long and never fails; the
// state lives as long as any sender or the receiver, so a worker abandoned by
// a fail-fast stop can still hand over a result that nobody reads.

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "harness/core/outcome.hpp"
#include "harness/platform/clock.hpp"

namespace harness {

namespace detail {

struct ResultQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    // A list, so that a result prepared in advance can be sent without
    // allocating (see ResultSender::send_prepared).
    std::list<CompletedCase> results;
};

}  // namespace detail

class ResultSender;
class ResultReceiver;
std::pair<ResultSender, ResultReceiver> make_result_channel();

class ResultSender {
  public:
    void send(CompletedCase completed) const {
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->results.push_back(std::move(completed));
        }
        queue_->arrived.notify_one();
    }

    // A result held in a one-element list, allocated while memory is there,
    // so that sending it later needs none.
    using Prepared = std::list<CompletedCase>;
    static Prepared prepare(CompletedCase completed) {
        Prepared prepared;
        prepared.push_back(std::move(completed));
        return prepared;
    }

    // Sends a prepared result without allocating: the list node is moved
    // into the queue.
    void send_prepared(Prepared& prepared) const noexcept {
        {
            const std::lock_guard lock(queue_->mutex);
            queue_->results.splice(queue_->results.end(), prepared);
        }
        queue_->arrived.notify_one();
    }

  private:
    friend std::pair<ResultSender, ResultReceiver> make_result_channel();
    explicit ResultSender(std::shared_ptr<detail::ResultQueue> queue) : queue_(std::move(queue)) {}

    std::shared_ptr<detail::ResultQueue> queue_;
};

class ResultReceiver {
  public:
    // Waits without limit for the next result.
    CompletedCase receive() {
        std::unique_lock lock(queue_->mutex);
        queue_->arrived.wait(lock, [&] { return !queue_->results.empty(); });
        return pop(lock);
    }

    // Waits for the next result until `deadline` at the latest; takes one
    // that is already there even when the deadline has passed.
    std::optional<CompletedCase> receive_until(MonotonicTime deadline) {
        std::unique_lock lock(queue_->mutex);
        if (!queue_->arrived.wait_until(lock, deadline, [&] { return !queue_->results.empty(); })) {
            return std::nullopt;
        }
        return pop(lock);
    }

  private:
    friend std::pair<ResultSender, ResultReceiver> make_result_channel();
    explicit ResultReceiver(std::shared_ptr<detail::ResultQueue> queue)
        : queue_(std::move(queue)) {}

    CompletedCase pop(std::unique_lock<std::mutex>&) {
        CompletedCase front = std::move(queue_->results.front());
        queue_->results.pop_front();
        return front;
    }

    std::shared_ptr<detail::ResultQueue> queue_;
};

// A new, empty channel.
inline std::pair<ResultSender, ResultReceiver> make_result_channel() {
    auto queue = std::make_shared<detail::ResultQueue>();
    return {ResultSender{queue}, ResultReceiver{queue}};
}

}  // namespace harness
