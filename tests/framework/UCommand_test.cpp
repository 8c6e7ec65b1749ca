// Commands: perform, commit, undo and redo with the change counts of their
// document, the queue of posted commands, and the system commands of edit
// commands.
#include <string>
#include <vector>

#include "UCommand.h"
#include "UFailure.h"
#include "UMenus.h"

namespace UCommand_test {

namespace {

// The methods of LoggingCommand add a word and their letter here, such as "doa ". Comparing the
// whole string checks the order of calls as well as which were made.
std::string gLog;

// Serves as the context of the commands and keeps the change count that performing and undoing
// them adjusts.
class Document : public TEvtHandler, public ChangeCounter {
public:
    int32_t changes = 0;
    int32_t GetChangeCount() override { return changes; }
    void SetChangeCount(int32_t count) override { changes = count; }
};

class LoggingCommand : public TCommand {
public:
    char name = '?';
    bool fail = false;
    void DoIt() override {
        // Noted before the failure is raised, so a failing command still shows that it was
        // started.
        gLog += std::string("do") + name + " ";
        if (fail)
            Failure(-43, 0);
    }
    void UndoIt() override { gLog += std::string("undo") + name + " "; }
    void RedoIt() override { gLog += std::string("redo") + name + " "; }
    void Commit() override { gLog += std::string("commit") + name + " "; }
    void Free() override {
        // Noted first, because name belongs to the object that TCommand::Free ends.
        gLog += std::string("free") + name + " ";
        TCommand::Free();
    }
};

// The letter gives both the name in the log and the command number: 'f' is 102, so its number is
// 1102. By default a command can be undone and counts as a change.
LoggingCommand* NewCommand(char name, TEvtHandler* context, bool canUndo = true, bool causesChange = true) {
    auto* c = new LoggingCommand;
    c->InitCommand(static_cast<int16_t>(1000 + name), context, nullptr, nullptr);
    c->name = name;
    c->fCanUndo = canUndo;
    c->fCausesChange = causesChange;
    return c;
}

// The target answers the processor's last command, as the application does.
class Application : public TEvtHandler {
public:
    TCommandProcessor* processor = nullptr;
    TCommand* GetLastCommand() override { return processor->GetLastCommand(); }
};

class Commands : public testing::Test {
protected:
    // app_ needs the processor before it becomes the target, because it passes the question for
    // the last command on to it.
    void SetUp() override {
        gLog.clear();
        processor_.Init();
        app_.InitEvtHandler(nullptr);
        app_.processor = &processor_;
        gTarget = &app_;
        doc_.InitEvtHandler(nullptr);
    }
    void TearDown() override {
        processor_.Free();
        // app_ is part of the fixture and ends with it, so the global target must not go on
        // pointing there.
        gTarget = nullptr;
    }
    // The same command serves for both directions: it undoes the last command if that is done and
    // redoes it if it was undone.
    void UndoRedo() {
        auto* undo = new TUndoRedoCommand;
        undo->InitUndoRedoCommand(101);
        processor_.PerformCommand(undo);
    }
    TCommandProcessor processor_;
    Application app_;
    Document doc_;
};

TEST_F(Commands, PerformCommitUndoRedoWithChangeCounts) {
    struct Step {
        const char* action; // a letter performs that command, u undoes or redoes, c commits
        const char* log;
        int32_t changes;
    };
    struct Case {
        const char* name;
        int32_t startCount;
        std::vector<Step> steps;
    };
    // Performing b settles a first: a done command is committed and freed, an undone one only
    // freed. In the last case the count starts at -1, where adding one would give 0; the expected
    // 1 keeps a changed document from looking unchanged.
    const Case cases[] = {
        {"second command commits and frees the first", 0, {{"a", "doa ", 1}, {"b", "commita freea dob ", 2}}},
        {"undo and redo", 0, {{"a", "doa ", 1}, {"u", "undoa ", 0}, {"u", "redoa ", 1}, {"c", "commita freea ", 1}}},
        {"an undone command is freed without Commit", 0, {{"a", "doa ", 1}, {"u", "undoa ", 0}, {"b", "freea dob ", 1}}},
        {"-1 becomes 1", -1, {{"a", "doa ", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.changes = c.startCount;
        for (const Step& step : c.steps) {
            gLog.clear();
            if (step.action[0] == 'u')
                UndoRedo();
            else if (step.action[0] == 'c')
                processor_.CommitLastCommand();
            else
                processor_.PerformCommand(NewCommand(step.action[0], &doc_));
            EXPECT_EQ(gLog, step.log) << step.action;
            EXPECT_EQ(doc_.changes, step.changes) << step.action;
        }
        // The document and the processor are shared by the cases. Without this, the first step of
        // the next case would also log the end of this one's last command.
        processor_.CommitLastCommand();
    }
}

// A command that cannot be undone must not take the place of one that can: a stays the last
// command, still done and not committed. As n causes no change, the count stays at the 1 that came
// from a.
TEST_F(Commands, CommandsWithoutUndoAreFreedAtOnceAndLeaveTheLastCommand) {
    processor_.PerformCommand(NewCommand('a', &doc_));
    TCommand* last = processor_.GetLastCommand();
    gLog.clear();
    processor_.PerformCommand(NewCommand('n', &doc_, false, false));
    EXPECT_EQ(gLog, "don freen ");
    EXPECT_EQ(processor_.GetLastCommand(), last);
    EXPECT_TRUE(last->fDone);
    EXPECT_EQ(doc_.changes, 1);
}

TEST_F(Commands, FailureNamesTheCommandAndKeepsNothingForUndo) {
    LoggingCommand* failing = NewCommand('f', &doc_);
    failing->fail = true;
    try {
        processor_.PerformCommand(failing);
        ADD_FAILURE() << "no failure";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -43);
        // The message is built from the number of the failing command, here 1102, which is how the
        // failure names it.
        EXPECT_EQ(failure.message, MakeMessageNumber(static_cast<int16_t>(1000 + 'f'), 0));
    }
    // The processor has already freed the command, so the pointer must not be used after this.
    EXPECT_EQ(gLog, "dof freef ");
    EXPECT_EQ(processor_.GetLastCommand(), nullptr);
    EXPECT_EQ(processor_.CurrentCommand(), nullptr);
    EXPECT_EQ(doc_.changes, 0);
}

// Lower numbers go first: c and e with 10, then a, b and d with 64 in the order they were posted.
// w has 5 and would be first, but it is not ready, and it must not hold up the others.
TEST_F(Commands, QueueByPriorityThenPostingOrderSkippingCommandsNotReady) {
    const struct {
        char name;
        uint8_t priority;
        bool ready;
    } posted[] = {{'a', 64, true}, {'b', 64, true}, {'c', 10, true}, {'w', 5, false}, {'d', 64, true}, {'e', 10, true}};
    LoggingCommand* waiting = nullptr;
    for (const auto& p : posted) {
        // Without undo a command is freed right after it has run, so the log shows it finished
        // before the next one starts.
        LoggingCommand* c = NewCommand(p.name, nullptr, false, false);
        c->fPriority = p.priority;
        c->fReady = p.ready;
        if (!p.ready)
            waiting = c;
        processor_.PostCommand(c);
    }
    // Posting null is allowed and adds nothing; the count of 1 checked below is w alone.
    processor_.PostCommand(nullptr);
    processor_.PerformQueuedCommands();
    EXPECT_EQ(gLog, "doc freec doe freee doa freea dob freeb dod freed ");
    EXPECT_EQ(processor_.QueuedCount(), 1) << "the command that is not ready waits";
    gLog.clear();
    waiting->fReady = true;
    processor_.PerformQueuedCommands();
    EXPECT_EQ(gLog, "dow freew ");
    EXPECT_EQ(processor_.QueuedCount(), 0);
}

// A command that stays queued must run once and then let the pass end; if it were taken up again
// in the same pass, the loop would not finish.
TEST_F(Commands, ACommandThatStaysQueuedRunsOncePerPass) {
    LoggingCommand* repeating = NewCommand('r', nullptr, false, false);
    repeating->fStaysQueued = true;
    // It is needed again in the next pass, so the processor must not free it after running; the
    // log has no "freer" for that reason.
    repeating->fFreeOnCompletion = false;
    processor_.PostCommand(repeating);
    processor_.PostCommand(NewCommand('s', nullptr, false, false));
    processor_.PerformQueuedCommands();
    EXPECT_EQ(gLog, "dor dos frees ");
    EXPECT_EQ(processor_.QueuedCount(), 1);
    gLog.clear();
    processor_.PerformQueuedCommands();
    EXPECT_EQ(gLog, "dor ");
    // It keeps its place in the queue but is passed over, so the log stays empty.
    repeating->fReady = false;
    gLog.clear();
    processor_.PerformQueuedCommands();
    EXPECT_EQ(gLog, "");
    repeating->Free();
}

// The last system command sent and the number sent so far. They are global because the sender
// function captures nothing.
ui::HICommand gSent;
int gSentCount = 0;

TEST_F(Commands, EditCommandsSendTheirSystemCommand) {
    SetHICommandSender([](const ui::HICommand& command) -> ui::OSStatus {
        gSent = command;
        ++gSentCount;
        // Only redo is refused, so paste and undo go through and the failure can come from nowhere
        // else.
        return command.commandID == ui::FourCC("redo") ? -50 : 0;
    });
    struct Case {
        int16_t command;
        uint32_t system;
    };
    // 107 has no system command and gives 0.
    for (const Case& c : {Case{103, ui::FourCC("cut ")}, Case{104, ui::FourCC("copy")}, Case{105, ui::FourCC("past")},
                          Case{106, ui::FourCC("clea")}, Case{107, 0}})
        EXPECT_EQ(EditCommandToHICommand(c.command), c.system) << c.command;

    auto* paste = new THICommand;
    paste->InitEditHICommand(105, nullptr, nullptr, nullptr);
    gSentCount = 0;
    processor_.PerformCommand(paste);
    EXPECT_EQ(gSentCount, 1);
    EXPECT_EQ(gSent.commandID, ui::FourCC("past"));
    // Undo does not restore anything here; it is sent on as a system command of its own.
    UndoRedo();
    EXPECT_EQ(gSent.commandID, ui::FourCC("undo"));
    try {
        // The sender's result of -50 has to come out as an exception with the same number, not get
        // lost.
        UndoRedo();
        ADD_FAILURE() << "the refused redo raises";
    } catch (const TMAException& failure) {
        EXPECT_EQ(failure.error, -50);
    }
    auto* none = new THICommand;
    // The second argument is the system command; with 0 the command still runs but has nothing to
    // send.
    none->InitHICommandNoUndo(5, 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(none->fCanUndo);
    gSentCount = 0;
    processor_.PerformCommand(none);
    EXPECT_EQ(gSentCount, 0) << "no system command, nothing sent";
    // The sender is global, so it is reset for the tests that follow.
    SetHICommandSender(nullptr);
}

} // namespace

}  // namespace UCommand_test
