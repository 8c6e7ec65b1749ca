// The dialog controller's part of serving callback requests, for tests: the
// calling thread serves the callback handler's queue while one dialog
// thread runs `dialog`, holding the controller's condition as its baton.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "CCallbackHandler.h"

namespace callbacktest {

inline void RunControlled(const std::function<void()>& dialog)
{
    CCallbackHandler& handler = CCallbackHandler::GetInstance();
    CACSCondition condition;
    const std::thread::id previousThread = GetCallbackMainThread();
    SetCallbackMainThread(std::this_thread::get_id());
    CACSCondition* previousWaiter = handler.SetWaiter(&condition);
    std::atomic<bool> finished{false};

    condition.Lock();
    std::thread thread([&] {
        condition.Lock();
        dialog();
        finished = true;
        condition.Signal();
        condition.Unlock();
    });
    while (!finished) {
        condition.Wait();
        handler.ProcessRequests();
    }
    condition.Unlock();
    thread.join();

    handler.SetWaiter(previousWaiter);
    SetCallbackMainThread(previousThread);
}

} // namespace callbacktest
