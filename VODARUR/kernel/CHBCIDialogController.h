// Runs jobs one after the other, each in a dialog thread of its own, while
// the calling (main) thread waits on the gate and serves the dialog's
// callback requests. A job whose dialog cannot be made or started is
// reported and the next one runs; a user cancel while serving callbacks
// cancels only the running dialog.
#pragma once

#include <vector>

class CHBCIJob;

class CHBCIDialogController {
public:
    // Copies the job pointers in order; the caller keeps owning the jobs.
    explicit CHBCIDialogController(const std::vector<CHBCIJob*>& jobs);
    virtual ~CHBCIDialogController();
    // Returns when the last dialog thread has been joined.
    virtual void Run();

private:
    std::vector<CHBCIJob*> fJobs;
};
