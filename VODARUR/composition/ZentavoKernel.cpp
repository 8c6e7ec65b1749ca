#include "ZentavoKernel.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CHBCIBPDKommunikation.h"
#include "CHBCIInternFile.h"
#include "CHBCIInternKnownInternetAddressCenter.h"
#include "CHBCIInternSchluesselAliasList.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIMT940Field86Banks.h"
#include "CHBCISepaCamtDocumentCreator.h"
#include "CHBCIShortGeschaeftsvorfallDescription.h"
#include "CHBCIUPDListElementList.h"
#include "UHBCIInternRDHSECCOSChipkarte.h"
#include "UHBCIInternSepaAuftrag.h"
#include "UHBCIKernel.h"
#include "UHBCIPINTANVerwaltung.h"
#include "UHBCISepaBestandAbfrageEinzelTerminUebLast.h"
#include "UHBCISepaBestandAbfrageSammelTerminUebLast.h"
#include "UHBCISepaDauerauftragLastschrift.h"
#include "UHBCISepaDauerauftragUeberweisung.h"
#include "UHBCISepaDeleteEinzelTerminUebLast.h"
#include "UHBCISepaDeleteSammelTerminUebLast.h"
#include "UHBCISepaEinzelTerminUebLast.h"
#include "UHBCISepaEinzelUebLast.h"
#include "UHBCISepaKontoverbindungAnfordern.h"
#include "UHBCISepaSammelTerminUebLast.h"
#include "UHBCISepaSammelUebLast.h"
#include "UHBCIUebLast.h"
#include "UHBCIUmsatzAbfrage.h"
#include "UHBCIVordruckBestellung.h"
#include "UPayPal.h"
#include "USepaFileJob.h"

namespace {

constexpr HBCIKernelRegistration kKernelLayerRegistrations[] = {
    {"RegisterKnownAddressSegment", &RegisterKnownAddressSegment},
};

// The layers' lists in the kernel's order; each is the list the layer's own
// tests start with.
std::vector<HBCIKernelRegistration> CollectRegistrations()
{
    const std::span<const HBCIKernelRegistration> lists[] = {
        kKernelLayerRegistrations,
        PINTANKernelRegistrations(),
        AccountInfoKernelRegistrations(),
        VordruckBestellungKernelRegistrations(),
        SepaKontoverbindungKernelRegistrations(),
        SepaKernelRegistrations(),
        OrdersKernelRegistrations(),
        SepaEinzelKernelRegistrations(),
        SepaEinzelTerminKernelRegistrations(),
        SepaSammelKernelRegistrations(),
        SepaSammelTerminKernelRegistrations(),
        SepaDauerauftragKernelRegistrations(),
        SepaDauerauftragLastschriftKernelRegistrations(),
        SepaBestandAbfrageEinzelTerminKernelRegistrations(),
        SepaBestandAbfrageSammelTerminKernelRegistrations(),
        SepaDeleteEinzelTerminKernelRegistrations(),
        SepaDeleteSammelTerminKernelRegistrations(),
        PayPalKernelRegistrations(),
        SepaFileJobKernelRegistrations(),
    };
    std::vector<HBCIKernelRegistration> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// The SWIFT parser asks with the bank code as text; the kernel's address
// book answers for a host string.
int32_t BankDataCentreOf(int32_t countryCode, const CStr255_AC& bankCode, int32_t& dataCentre)
{
    return HBCIGetBankDataCentre(countryCode, bankCode.Pascal(), dataCentre);
}

void KernelErrorTextOf(int32_t code, CStr255_AC& text)
{
    unsigned char found[256] = {};
    GetKernelErrorText(code, found);
    text = CStr255_AC(found);
}

// A synchronised two-step access's TAN media, asked with the PIN/TAN
// administration's request: the medium names the bank sends let the
// access's first order name its medium without asking the bank again.
int32_t FetchTANMediaAfterSynchronisation(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                          const unsigned char* userID, const unsigned char* kundenID,
                                          int16_t procedure, const unsigned char* bankAddress, int16_t mode,
                                          int32_t* count)
{
    const HBCIPINTANZugang access{hbciVersion, countryCode, bankCode, userID, kundenID, procedure, bankAddress};
    return HBCIPINTANFetchTANMedia(&access, mode, count, nullptr);
}

CHBCIUPD2SchrittTANMedien* UPD2SchrittTANMedienOf(const CHBCIUPDZugang& zugang)
{
    return CHBCIUPDListElementList::GetInstance().FindUPD2SchrittTANVerfahren(zugang);
}

// One hook that a layer provides: its name and whether it is set.
struct ProvidedHook {
    const char* name;
    bool (*isSet)(const ZentavoKernelComposition&);
};

#define ZENTAVO_PROVIDED_HOOK(path) {#path, [](const ZentavoKernelComposition& c) { return c.path != nullptr; }}

const ProvidedHook kProvidedHooks[] = {
    ZENTAVO_PROVIDED_HOOK(hbci.logWriter),
    ZENTAVO_PROVIDED_HOOK(hbci.keyedDataProbe),
    ZENTAVO_PROVIDED_HOOK(hbci.segmentNachrichtLink),
    ZENTAVO_PROVIDED_HOOK(hbci.rueckmeldungNachrichtLink),
    ZENTAVO_PROVIDED_HOOK(hbci.sicherheitsMedien),
    ZENTAVO_PROVIDED_HOOK(hbci.countryNameLookup),
    ZENTAVO_PROVIDED_HOOK(hbci.kommunikationsAdresseReader),
    ZENTAVO_PROVIDED_HOOK(hbci.auftragsKurzBeschreibungFactory),
    ZENTAVO_PROVIDED_HOOK(hbci.pintanKeyAliasRemover),
    {"hbci.upperRegistrations", [](const ZentavoKernelComposition& c) { return !c.hbci.upperRegistrations.empty(); }},
    ZENTAVO_PROVIDED_HOOK(kernel.updStore),
    ZENTAVO_PROVIDED_HOOK(kernel.swiftFactoryRegistrar),
    ZENTAVO_PROVIDED_HOOK(kernel.followUps.fetchTANMedia),
    ZENTAVO_PROVIDED_HOOK(kernel.followUps.requestSepaKontoverbindungen),
    ZENTAVO_PROVIDED_HOOK(kernel.followUps.seccosAfterSynchronisation),
    ZENTAVO_PROVIDED_HOOK(kernel.start),
    ZENTAVO_PROVIDED_HOOK(kernel.keyFiles.setPassword),
    ZENTAVO_PROVIDED_HOOK(kernel.keyFiles.createKeyFile),
    ZENTAVO_PROVIDED_HOOK(kernel.keyFiles.getCachedPassword),
    ZENTAVO_PROVIDED_HOOK(kernel.keyFiles.setWritesSuppressed),
    ZENTAVO_PROVIDED_HOOK(pintan.upd2SchrittTANFinder),
    ZENTAVO_PROVIDED_HOOK(accountInfo.updStore),
    ZENTAVO_PROVIDED_HOOK(accountInfo.camtDocumentReaderFactory),
    ZENTAVO_PROVIDED_HOOK(statements.bankDataCentreQuery),
    ZENTAVO_PROVIDED_HOOK(xml.errorTextLookup),
};

#undef ZENTAVO_PROVIDED_HOOK

std::recursive_mutex gMutex;
// The composition last started, for the kernel's starter.
std::optional<ZentavoKernelComposition> gStarted;

bool RestartZentavoKernel()
{
    const std::lock_guard lock(gMutex);
    return gStarted.has_value() && StartZentavoKernel(*gStarted);
}

void InstallLayerHooks(const ZentavoKernelComposition& composition)
{
    // What the kernel keeps under an access's alias (the PIN/TAN choice,
    // the known server addresses, a card's changed PIN) lives in the
    // key-alias list, which is loaded at start and written at flush.
    SetHBCIKeyAliasAccess(&GetSchluesselAliasAccess());
    InstallHBCIKernelLayerHooks(composition.kernel);
    InstallHBCIPINTANHooks(composition.pintan);
    InstallHBCIAccountInfoHooks(composition.accountInfo);
    InstallHBCIStatementsHooks(composition.statements);
    InstallKernelXMLHooks(composition.xml);
}

void UninstallLayerHooks()
{
    InstallLayerHooks(ZentavoKernelComposition{});
    SetHBCIKeyAliasAccess(nullptr);
}

} // namespace

std::span<const HBCIKernelRegistration> ZentavoKernelRegistrations()
{
    static const std::vector<HBCIKernelRegistration> registrations = CollectRegistrations();
    return registrations;
}

ZentavoKernelComposition ComposeZentavoKernel(const ZentavoKernelAppHooks& app)
{
    ZentavoKernelComposition c;
    CHBCIUPDListElementList& upd = CHBCIUPDListElementList::GetInstance();

    c.hbci.hostProcedure = app.hostProcedure;
    c.hbci.protokollWriter = app.protokollWriter;
    c.hbci.elementErrorSink = app.elementErrorSink;
    c.hbci.sicherheitsMedien = &CHBCIInternSicherheitsMedienRegistry::GetProcessRegistry();
    c.hbci.kommunikationsAdresseReader = &ReadKommunikationsAdresse;
    c.hbci.auftragsKurzBeschreibungFactory = &CHBCIShortGeschaeftsvorfallDescription::Create;
    c.hbci.pintanKeyAliasRemover = &RemovePINTANKeyAlias;
    c.hbci.upperRegistrations = ZentavoKernelRegistrations();

    c.kernel.updStore = &upd;
    c.kernel.swiftFactoryRegistrar = &InstallSWIFTObjectFactories;
    c.kernel.followUps.fetchTANMedia = &FetchTANMediaAfterSynchronisation;
    c.kernel.followUps.requestSepaKontoverbindungen = &HBCIRequestSepaKontoverbindungen;
    c.kernel.followUps.seccosAfterSynchronisation = &SECCOSAfterSynchronisation;
    c.kernel.start = &RestartZentavoKernel;
    // Without these the entries that make a key file, change its password or
    // read the cached one answer 100 in the program.
    c.kernel.keyFiles.setPassword = &HBCIKeyFileSetPassword;
    c.kernel.keyFiles.createKeyFile = &HBCIKeyFileCreate;
    c.kernel.keyFiles.getCachedPassword = &HBCIKeyFileGetCachedPassword;
    // Without it the lock of a key file the kernel no longer trusts wrote
    // the file without its customer keys.
    c.kernel.keyFiles.setWritesSuppressed = &HBCIKeyFileSetWritesSuppressed;

    c.pintan.upd2SchrittTANFinder = &UPD2SchrittTANMedienOf;
    c.accountInfo.updStore = &upd;
    // Without a reader every camt turnover answer fails when its booking
    // items are first asked for, and its turnovers never reach an account.
    c.accountInfo.camtDocumentReaderFactory = &NewCamtAnswerReader;

    c.statements.bankDataCentreQuery = &BankDataCentreOf;
    c.statements.hostCallback = app.objectHostCallback;

    c.xml.errorTextLookup = &KernelErrorTextOf;
    return c;
}

const char* MissingZentavoKernelHook(const ZentavoKernelComposition& composition)
{
    for (const ProvidedHook& hook : kProvidedHooks)
        if (!hook.isSet(composition))
            return hook.name;
    return nullptr;
}

bool StartZentavoKernel(const ZentavoKernelAppHooks& app)
{
    return StartZentavoKernel(ComposeZentavoKernel(app));
}

bool StartZentavoKernel(const ZentavoKernelComposition& composition)
{
    const std::lock_guard lock(gMutex);
    if (IsKernelStarted())
        return false;
    if (const char* missing = MissingZentavoKernelHook(composition)) {
        const std::string text = std::string(missing) + " is not set";
        KernelLogFailure(ACErr::kForeign, 0, text.c_str(), "StartZentavoKernel", __LINE__);
        return false;
    }
    InstallLayerHooks(composition);
    try {
        if (!StartHBCIKernelWiring(composition.hbci)) {
            UninstallLayerHooks();
            return false;
        }
    } catch (...) {
        UninstallLayerHooks();
        throw;
    }
    // Kept aside before it may be the very copy the restart runs from.
    if (!gStarted.has_value() || &*gStarted != &composition)
        gStarted = composition;
    return true;
}

void StopZentavoKernel()
{
    const std::lock_guard lock(gMutex);
    StopHBCIKernelWiring();
    UninstallLayerHooks();
    gStarted.reset();
}
