#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ipc/value.h"

namespace brisel::helper::ipc {

// The reply block of one message. Copies share one state, and only the first
// call of any copy sends the reply: a message is answered at most once, and the
// connection checks after the handler that it was answered at all.
class ReplyBlock {
public:
    using Send = std::function<void(const std::vector<Value>&)>;

    explicit ReplyBlock(Send send) : state_(std::make_shared<State>(State{std::move(send), false})) {}

    void operator()(const std::vector<Value>& values) const {
        if (state_->called) return;
        state_->called = true;
        state_->send(values);
    }
    bool wasCalled() const { return state_->called; }

private:
    struct State {
        Send send;
        bool called;
    };
    std::shared_ptr<State> state_;
};

}  // namespace brisel::helper::ipc
