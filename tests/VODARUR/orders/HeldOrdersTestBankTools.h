// What the held-order tests against the scripted test bank share: an
// anonymous job at the test bank, one run of it as the kernel runs a job,
// and the script of one anonymous dialog with one order message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CHBCIDialogController.h"
#include "HBCITestBank.h"
#include "OrdersTestTools.h"
#include "UHBCIJob.h"

namespace heldorderstestbank {

inline std::unique_ptr<CHBCIAnonymJob> NewAnonymousJob(const testbank::HBCITestBank& bank)
{
    auto job = std::make_unique<CHBCIAnonymJob>(300, CStr255_AC(bank.URL().c_str()));
    job->SetAnonymUser(orderstest::kCountry, CKreditinstitutsCode(orderstest::kBank), 10);
    return job;
}

// What the kernel does with a job before, during and after a run.
inline void RunJob(CHBCIJob& job)
{
    ASSERT_TRUE(job.Prepare());
    job.PrepareDialogInitNachricht();
    job.SignAll();
    CHBCIDialogController controller({&job});
    controller.Run();
    job.ReportAuftragsStatus(0);
}

// One anonymous dialog: opening, the orders, the end.
inline testbank::Script OneDialog(const std::vector<std::string>& orders, testbank::Step*& orderStep)
{
    testbank::Script script(testbank::Transport::kTCP);
    script.AddAnonymousInit("init", orderstest::kBank).GiveDialogId("D1");
    orderStep = &script.Add("orders").Segments(orders).MessageNumber(2);
    script.AddDialogEnd("end", 3);
    return script;
}

} // namespace heldorderstestbank
