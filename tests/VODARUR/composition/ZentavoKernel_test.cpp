// The whole kernel's start: every hook a layer provides is installed by it
// and removed by its stop, a hook left out stops the start with its name,
// and the kernel's initialisation brings a stopped kernel back whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CHBCICallback.h"
#include "CHBCIElement.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCISegment.h"
#include "CHBCITAN2SchrittSegment.h"
#include "CHBCIUPDStore.h"
#include "HBCICryptSettings.h"
#include "KernelEntry.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCIInternationalKontoVerbindung.h"
#include "UHBCINachricht.h"
#include "UHBCIRueckMeldungen.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCISepaKontoabfrage.h"
#include "ZentavoKernel.h"

namespace {

// Whether a setter that answers the hook it replaces has one installed; the
// hook is put back.
template <class Hook>
bool Installed(Hook (*set)(Hook))
{
    // There is no getter for these hooks, so the setter is called with null and its answer is the
    // hook that was installed. For a moment the kernel runs without the hook, so nothing else may
    // use it meanwhile.
    const Hook previous = set(nullptr);
    set(previous);
    return previous != nullptr;
}

bool KernelStoreInstalled(HBCIKernelStoreSlot slot)
{
    // The same exchange for a store, which is kept by slot: null goes in, the former pointer comes
    // out and is put back.
    CHBCIKernelStore* previous = SetHBCIKernelStore(slot, nullptr);
    SetHBCIKernelStore(slot, previous);
    return previous != nullptr;
}

struct QueriedHook {
    const char* name;
    // Asks anew at every call, so one list serves for the check after the start and the one after
    // the stop.
    std::function<bool()> installed;
};

// Every hook the start installs, read back where the kernel keeps it.
const std::vector<QueriedHook>& QueriedHooks()
{
    // Built at the first call and then kept. A new hook of the start needs a row here, otherwise
    // neither its installation nor its removal is noticed by the test.
    static const std::vector<QueriedHook> hooks = {
        {"kernel log writer", [] { return GetKernelLogWriter() != nullptr; }},
        {"element error sink", [] { return GetElementErrorSink() != nullptr; }},
        {"keyed data probe", [] { return Installed(&HBCICryptSetKeyedDataProbe); }},
        {"segment message link", [] { return GetSegmentNachrichtLink() != nullptr; }},
        {"return message link", [] { return GetRueckmeldungNachrichtLink() != nullptr; }},
        {"security media", [] { return CHBCIInternSicherheitsMedienList::GetInstance() != nullptr; }},
        {"address reader", [] { return Installed(&SetKommunikationsAdresseReader); }},
        {"short order description", [] { return Installed(&SetAuftragsKurzBeschreibungFactory); }},
        {"PIN/TAN key alias remover", [] { return Installed(&SetPINTANKeyAliasRemover); }},
        {"UPD store", [] { return GetHBCIUPDStore() != nullptr; }},
        {"camt answer reader", [] { return Installed(&SetHBCICamtDocumentReaderFactory); }},
        {"kernel UPD file", [] { return KernelStoreInstalled(HBCIKernelStoreSlot::kUPD); }},
        {"TAN media follow-up", [] { return GetHBCIKernelFollowUpHooks().fetchTANMedia != nullptr; }},
        {"SEPA connections follow-up",
         [] { return GetHBCIKernelFollowUpHooks().requestSepaKontoverbindungen != nullptr; }},
        {"SECCOS follow-up", [] { return GetHBCIKernelFollowUpHooks().seccosAfterSynchronisation != nullptr; }},
        {"kernel starter", [] { return GetHBCIKernelStarter() != nullptr; }},
        {"two-step TAN finder", [] { return Installed(&SetUPD2SchrittTANFinder); }},
        {"SWIFT data centre query", [] { return Installed(&SetSWIFTBankDataCentreQuery); }},
        {"XML error texts",
         [] {
             CStr255_AC text;
             GetKernelErrorText(ACErr::kNotStarted, text);
             return text.View() != "???";
         }},
        {"kernel started", [] { return IsKernelStarted(); }},
    };
    return hooks;
}

// Hooks that the layers' registrations install, which the start runs.
const std::vector<QueriedHook>& RegisteredHooks()
{
    // These come from the registrations of the upper layers and not from a hook of their own, so
    // they show that the start has run those registrations.
    static const std::vector<QueriedHook> hooks = {
        {"SEPA account parameter query", [] { return Installed(&SetSepaKontoParameterQuery); }},
        {"challenge class filler", [] { return Installed(&SetChallengeKlasseFillerMaker); }},
        {"SEPA single transfer", [] { return FindSegmentRegistration("HKCCS", 300) != nullptr; }},
    };
    return hooks;
}

// Ignores the callbacks, so that a host procedure is set but nothing is answered or displayed.
void QuietHost(HBCICallbackRecord*) {}

ZentavoKernelAppHooks QuietApp()
{
    // Sets the host procedure alone. The element error sink keeps its default, which has to be a
    // real one, since the list of hooks expects it after the start.
    ZentavoKernelAppHooks app;
    app.hostProcedure = &QuietHost;
    return app;
}

// Keeps the failures the kernel logs while it lives.
class FailureLog {
public:
    // The texts are static and outlive the object, so they are emptied for each new log. Two logs
    // alive at once would share them.
    FailureLog() : fPrevious(SetKernelLogWriter(&kWriter)) { gTexts.clear(); }
    // Puts the former writer back. Copies are forbidden because a second object would do this
    // again at a time of its own.
    ~FailureLog() { SetKernelLogWriter(fPrevious); }
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;
    const std::vector<std::string>& Texts() const { return gTexts; }

private:
    static void LogFailure(int32_t, int32_t, const char* text, const char*, int)
    {
        gTexts.emplace_back(text != nullptr ? text : "");
    }
    static void WriteLine(const char*, int32_t) {}
    // Static because the writer is made of plain function pointers, which carry no object with
    // them.
    static inline std::vector<std::string> gTexts;
    static constexpr KernelLogWriter kWriter{&LogFailure, &WriteLine};
    const KernelLogWriter* fPrevious;
};

class ZentavoKernelTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a started kernel does not reach the next test. The
    // stop has to bear being called twice and after a refused start, as both happen here.
    void TearDown() override { StopZentavoKernel(); }
};

TEST_F(ZentavoKernelTest, StartInstallsEveryHookAndStopRemovesThem)
{
    ASSERT_TRUE(StartZentavoKernel(QuietApp()));
    for (const QueriedHook& hook : QueriedHooks())
        EXPECT_TRUE(hook.installed()) << hook.name << " is not installed after the start";
    for (const QueriedHook& hook : RegisteredHooks())
        EXPECT_TRUE(hook.installed()) << hook.name << " is not there after the start";

    // The hooks are read back one by one, so a layer that forgets its part of the stop is named in
    // the message. Of the registered ones the segment alone is checked after the stop.
    StopZentavoKernel();
    for (const QueriedHook& hook : QueriedHooks())
        EXPECT_FALSE(hook.installed()) << hook.name << " is still installed after the stop";
    EXPECT_EQ(FindSegmentRegistration("HKCCS", 300), nullptr);
}

TEST_F(ZentavoKernelTest, ASecondStartIsRefusedAndLeavesTheFirst)
{
    ASSERT_TRUE(StartZentavoKernel(QuietApp()));
    // The refusal must not run the stop as its clean-up, since that would take the hooks of the
    // running kernel away; the two checks below look for this.
    EXPECT_FALSE(StartZentavoKernel(QuietApp()));
    EXPECT_TRUE(IsKernelStarted());
    EXPECT_NE(GetHBCIUPDStore(), nullptr);
}

// Every hook a layer provides, and how a composition leaves it out.
struct LeftOut {
    // The path of the field, which has to match the name the kernel reports letter by letter, as
    // the log text is compared with it.
    const char* name;
    void (*clear)(ZentavoKernelComposition&);
};

// A hook that two layers need has a row for each of them, such as updStore under kernel and
// accountInfo. The upper registrations are no pointer and are emptied instead of set to null.
const LeftOut kLeftOut[] = {
    {"hbci.logWriter", [](ZentavoKernelComposition& c) { c.hbci.logWriter = nullptr; }},
    {"hbci.keyedDataProbe", [](ZentavoKernelComposition& c) { c.hbci.keyedDataProbe = nullptr; }},
    {"hbci.segmentNachrichtLink", [](ZentavoKernelComposition& c) { c.hbci.segmentNachrichtLink = nullptr; }},
    {"hbci.rueckmeldungNachrichtLink",
     [](ZentavoKernelComposition& c) { c.hbci.rueckmeldungNachrichtLink = nullptr; }},
    {"hbci.sicherheitsMedien", [](ZentavoKernelComposition& c) { c.hbci.sicherheitsMedien = nullptr; }},
    {"hbci.countryNameLookup", [](ZentavoKernelComposition& c) { c.hbci.countryNameLookup = nullptr; }},
    {"hbci.kommunikationsAdresseReader",
     [](ZentavoKernelComposition& c) { c.hbci.kommunikationsAdresseReader = nullptr; }},
    {"hbci.auftragsKurzBeschreibungFactory",
     [](ZentavoKernelComposition& c) { c.hbci.auftragsKurzBeschreibungFactory = nullptr; }},
    {"hbci.pintanKeyAliasRemover", [](ZentavoKernelComposition& c) { c.hbci.pintanKeyAliasRemover = nullptr; }},
    {"hbci.upperRegistrations", [](ZentavoKernelComposition& c) { c.hbci.upperRegistrations = {}; }},
    {"kernel.updStore", [](ZentavoKernelComposition& c) { c.kernel.updStore = nullptr; }},
    {"kernel.swiftFactoryRegistrar", [](ZentavoKernelComposition& c) { c.kernel.swiftFactoryRegistrar = nullptr; }},
    {"kernel.followUps.fetchTANMedia", [](ZentavoKernelComposition& c) { c.kernel.followUps.fetchTANMedia = nullptr; }},
    {"kernel.followUps.requestSepaKontoverbindungen",
     [](ZentavoKernelComposition& c) { c.kernel.followUps.requestSepaKontoverbindungen = nullptr; }},
    {"kernel.followUps.seccosAfterSynchronisation",
     [](ZentavoKernelComposition& c) { c.kernel.followUps.seccosAfterSynchronisation = nullptr; }},
    {"kernel.start", [](ZentavoKernelComposition& c) { c.kernel.start = nullptr; }},
    {"kernel.keyFiles.setPassword", [](ZentavoKernelComposition& c) { c.kernel.keyFiles.setPassword = nullptr; }},
    {"kernel.keyFiles.createKeyFile", [](ZentavoKernelComposition& c) { c.kernel.keyFiles.createKeyFile = nullptr; }},
    {"kernel.keyFiles.getCachedPassword",
     [](ZentavoKernelComposition& c) { c.kernel.keyFiles.getCachedPassword = nullptr; }},
    {"kernel.keyFiles.setWritesSuppressed",
     [](ZentavoKernelComposition& c) { c.kernel.keyFiles.setWritesSuppressed = nullptr; }},
    {"pintan.upd2SchrittTANFinder", [](ZentavoKernelComposition& c) { c.pintan.upd2SchrittTANFinder = nullptr; }},
    {"accountInfo.updStore", [](ZentavoKernelComposition& c) { c.accountInfo.updStore = nullptr; }},
    {"accountInfo.camtDocumentReaderFactory",
     [](ZentavoKernelComposition& c) { c.accountInfo.camtDocumentReaderFactory = nullptr; }},
    {"statements.bankDataCentreQuery",
     [](ZentavoKernelComposition& c) { c.statements.bankDataCentreQuery = nullptr; }},
    {"xml.errorTextLookup", [](ZentavoKernelComposition& c) { c.xml.errorTextLookup = nullptr; }},
};

TEST_F(ZentavoKernelTest, AHookLeftOutStopsTheStartWithItsName)
{
    // The counter-check: a full composition lacks nothing, so a refusal below is due to the one
    // hook that was cleared.
    EXPECT_EQ(MissingZentavoKernelHook(ComposeZentavoKernel(QuietApp())), nullptr);
    for (const LeftOut& hook : kLeftOut) {
        SCOPED_TRACE(hook.name);
        // Composed afresh for every row, otherwise the hooks cleared before would still be missing
        // and the first of them would be reported each time.
        ZentavoKernelComposition composition = ComposeZentavoKernel(QuietApp());
        hook.clear(composition);
        // Has to be in place before the start. A refused start installs nothing, not even its own
        // log writer, so the message arrives here; the end of the round puts the former writer
        // back.
        const FailureLog log;
        EXPECT_FALSE(StartZentavoKernel(composition));
        EXPECT_FALSE(IsKernelStarted());
        // The hooks are checked before the first one is installed, so a refusal leaves nothing
        // half started that would need a stop.
        EXPECT_EQ(GetHBCIUPDStore(), nullptr) << "a refused start installed hooks";
        // Exactly one message for one missing hook, and a stop of the test if there is none, as
        // the next line reads it.
        ASSERT_EQ(log.Texts().size(), 1u);
        EXPECT_EQ(log.Texts()[0], std::string(hook.name) + " is not set");
    }
}

TEST_F(ZentavoKernelTest, AppHooksMayBeLeftOut)
{
    ZentavoKernelAppHooks app;
    // Cleared by hand because its default is set, unlike the host procedure, which is null unless
    // the application gives one.
    app.elementErrorSink = nullptr;
    ASSERT_TRUE(StartZentavoKernel(app));
    EXPECT_EQ(GetElementErrorSink(), nullptr);
    EXPECT_EQ(CHBCICallback::GetInstance().GetHostProcedure(), nullptr);
}

TEST_F(ZentavoKernelTest, InitialisationBringsAStoppedCoreBackWhole)
{
    ASSERT_TRUE(StartZentavoKernel(QuietApp()));
    // The core alone stops, as a close of the protocol core would.
    StopHBCIKernelWiring();
    // Proves that the registrations went with the core, so finding them again below is the work of
    // the initialisation.
    ASSERT_EQ(FindSegmentRegistration("HKCCS", 300), nullptr);

    // The kernel started before is still known, so the upper layers come back with the core and
    // not the core alone.
    ASSERT_EQ(HBCIKernelInitialize(), 0);
    EXPECT_TRUE(IsKernelStarted());
    EXPECT_NE(FindSegmentRegistration("HKCCS", 300), nullptr);
    EXPECT_NE(GetHBCIUPDStore(), nullptr);
    HBCIKernelClose();

    // After the whole kernel's stop the initialisation starts the core only.
    StopZentavoKernel();
    ASSERT_EQ(HBCIKernelInitialize(), 0);
    EXPECT_TRUE(IsKernelStarted());
    // The stop of the whole kernel also makes it forget what the upper layers had handed in.
    // Without that, the initialisation would bring them back after they were shut down.
    EXPECT_EQ(FindSegmentRegistration("HKCCS", 300), nullptr);
    HBCIKernelClose();
    // This core was started by the initialisation and not by StartZentavoKernel, so its wiring is
    // stopped directly before the next test.
    StopHBCIKernelWiring();
}

} // namespace
