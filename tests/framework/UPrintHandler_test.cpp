// The neutral print handler and print information: a view with a plain
// handler prints nothing, validation does nothing without printing, and a
// printer-less system leaves the settings unvalidated without a failure.
#include "UFailure.h"
#include "UPrintHandler.h"

namespace UPrintHandler_test {

namespace {

TEST(PrintHandler, PlainHandlerPrintsNothing) {
    TPrintHandler handler;
    handler.InitPrintHandler(nullptr);
    EXPECT_EQ(handler.fResolution, (VPoint{72, 72}));
    EXPECT_EQ(handler.fPageSize, (VPoint{32000, 32000}));
    EXPECT_EQ(handler.fNextHandler, nullptr);
    // Starts false so the check below passes only if Print sets it: no command comes back, yet the
    // job counts as not cancelled.
    bool notCancelled = false;
    EXPECT_EQ(handler.Print(178, notCancelled), nullptr);
    EXPECT_TRUE(notCancelled);
    EXPECT_EQ(handler.GetLastPageNumber(), 0);
    EXPECT_FALSE(handler.PrepareToPrint());
    EXPECT_FALSE(handler.CanDoCommand(178));
    bool isFinal = false;
    // The plain handler hands the coordinate back as the next break, so nothing is cut before 345.
    EXPECT_EQ(handler.NextPageBreak(0, 345, isFinal), 345);
}

class CountingHandler : public TPrintHandler {
public:
    int changes = 0;
    void PrintInfoChanged() override { ++changes; }
};

class ScriptedInfo : public TPrintInfo {
public:
    int32_t failWith = 0;
    int validations = 0, defaults = 0;
    // Counts the call before it can fail, so a test sees an attempt even when Failure throws and
    // the return is not reached.
    bool ValidateSettings() override {
        ++validations;
        if (failWith != 0)
            Failure(failWith, 0);
        return true;
    }
    void UseDefaultSettings() override { ++defaults; }
};

TEST(PrintInfo, ValidationAndDependents) {
    ScriptedInfo info;
    info.InitPrintInfo();
    gPrintingAvailable = false;
    info.Validate(false);
    EXPECT_EQ(info.validations, 0) << "nothing without printing";
    EXPECT_FALSE(info.fValidated);

    gPrintingAvailable = true;
    // This error is caught inside Validate, but fValidated stays false, so the next call reaches
    // ValidateSettings again.
    info.failWith = -30872;
    EXPECT_NO_THROW(info.Validate(false)) << "no default printer is swallowed";
    EXPECT_FALSE(info.fValidated);
    info.failWith = -108;
    EXPECT_THROW(info.Validate(false), TMAException);
    EXPECT_FALSE(info.fValidated);
    info.failWith = 0;
    info.Validate(false);
    EXPECT_TRUE(info.fValidated);
    // The previous call left fValidated true, so Validate returns before it looks at the argument
    // and UseDefaultSettings is not reached.
    info.Validate(true);
    EXPECT_EQ(info.defaults, 0) << "already validated, even when defaults are asked for";

    CountingHandler a, b;
    a.InitPrintHandler(nullptr);
    b.InitPrintHandler(nullptr);
    info.AddDependent(&a);
    info.AddDependent(&b);
    // Changed clears fValidated and calls PrintInfoChanged on each dependent. After a is removed,
    // the second call takes only b from 1 to 2.
    info.Changed();
    EXPECT_FALSE(info.fValidated);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 1);
    info.RemoveDependent(&a);
    info.Changed();
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 2);
    EXPECT_EQ(info.GetCopies(), 1);
    EXPECT_EQ(info.GetError(), -1);
    // Both flags start opposite to the expected answer, so CheckError has to write them: error -1
    // still reports ok.
    bool diskFull = true, ok = false;
    EXPECT_EQ(info.CheckError(diskFull, ok), -1);
    EXPECT_FALSE(diskFull);
    EXPECT_TRUE(ok);
    gPrintingAvailable = false;
    // The dependents belong to their owners: freeing the information
    // frees only its list.
    info.fDependents->Free();
    info.fDependents = nullptr;
}

} // namespace

}  // namespace UPrintHandler_test
