/*
 * Checks whether a bank access has the parameter data and system id it needs, and fetches them
 * from the bank when the user agrees. SyncEntryZugang skips an entry whose access equals the one
 * checked before; SyncBPDUPD finds out what is missing and asks; SynchronizeZugang calls the
 * kernel and then refreshes IBAN and BIC of the own accounts sharing the access. They reach the
 * kernel, the preferences and the account list largely through one installed set of functions,
 * which can be swapped as a whole. The user's answer and the last access travel from entry to
 * entry in TSyncContext.
 */
#include "UHBCISync.h"

#include <utility>

#include "CStr255_AC.h"
#include "HBCICallbackRecord.h"
#include "resources/ResourceManager.h"
#include "UEigenkonto.h"
#include "UEntity.h"
#include "UFailure.h"
#include "UHBCI.h"
#include "UHBCIOutputHandler.h"
#include "UHBCIAusfuehrungKernel.h"
#include "UHBCIZugangChanges.h"
#include "UKontoMessenger.h"
#include "UKontoeintrag.h"
#include "UKontonummer.h"
#include "UPreferences.h"

namespace hbcisync {

// The handler's synchronising flag is its own; the run reaches it through a
// member pointer of a class that may name it.
struct SynchronizingFlag : THBCIOutputHandler {
    static bool& Of(THBCIOutputHandler* handler) { return handler->*(&SynchronizingFlag::fSynchronizing); }
};

// Adapts a kernel classifier, which reports through a byte, to a bool. The flag is written even
// when the returned code is an error, so callers look at the code first.
int32_t Classify(int32_t (*classifier)(int32_t, uint8_t*), int16_t procedure, bool& flag)
{
    uint8_t result = 0;
    const int32_t code = classifier(procedure, &result);
    flag = result != 0;
    return code;
}

// Takes the access fields of an account together as the strings the kernel calls want. The object
// must outlive the call that gets its Pascal() pointers, hence the named local z in the functions
// below.
struct Zugang {
    int32_t version;
    int32_t country;
    CStr255_AC bank, user, kunde, adresse;
    int16_t procedure;
    explicit Zugang(TEigenkonto* account)
        : version(account->GetHBCIVersion()), country(account->GetLaenderkennzeichen()),
          bank(account->GetZugangBLZText()), user(account->GetBenutzerkennung()),
          kunde(account->GetKundenID().substr(0, 31)), adresse(account->GetZugangAdresse()),
          procedure(account->GetVerfahren())
    {
    }
};

// ISO 7064 MOD 97-10 over the IBAN with its first four characters moved to
// the end, letters counting 10 to 35.
bool PruefsummeStimmt(std::string_view iban)
{
    if (iban.size() < 5)
        return false;
    const std::string moved = std::string(iban.substr(4)) + std::string(iban.substr(0, 4));
    // The remainder is carried along character by character, because the full number would not fit
    // an integer. A digit shifts by 10 and a letter by 100, since it stands for two digits: with
    // rest 5, a D (13) gives 513 % 97 = 28. Lowercase letters and blanks fail the check.
    uint32_t rest = 0;
    for (const char c : moved) {
        if (c >= '0' && c <= '9')
            rest = (rest * 10 + uint32_t(c - '0')) % 97;
        else if (c >= 'A' && c <= 'Z')
            rest = (rest * 100 + uint32_t(c - 'A' + 10)) % 97;
        else
            return false;
    }
    return rest == 1;
}

// The set lives in a function-local static, so it is built on first use and does not depend on the
// start order of other units.
HBCISyncDienste& Installed()
{
    static HBCISyncDienste dienste = StandardHBCISyncDienste();
    return dienste;
}

} // namespace hbcisync

using namespace hbcisync;

HBCISyncDienste StandardHBCISyncDienste()
{
    HBCISyncDienste d;
    d.needsKundenSystemID = [](int16_t p, bool& f) { return Classify(HBCINeedsKundenSystemID, p, f); };
    d.isRDHCardProcedure = [](int16_t p, bool& f) { return Classify(HBCIIsRDHCardProcedure, p, f); };
    d.isTwoStepTANProcedure = [](int16_t p, bool& f) { return Classify(HBCIIsTwoStepTANProcedure, p, f); };
    d.bpdExists = [](int32_t version, int32_t country, const std::string& bank) {
        return HBCIBPDExists(version, country, CStr255_AC(bank).Pascal()) != 0;
    };
    d.updExists = [](int32_t version, int32_t country, const std::string& bank, const std::string& user) {
        return HBCIUPDExists(version, country, CStr255_AC(bank).Pascal(), CStr255_AC(user).Pascal()) != 0;
    };
    // The kernel keeps no synchronisation mark of the stored user data yet:
    // nothing is pending until it does.
    d.updSyncPending = [](int32_t, int32_t, const std::string&, const std::string&, bool& pending) {
        pending = false;
        return 0;
    };
    d.mediumHasAlias = [](TEigenkonto* account, bool& alias) {
        const Zugang z(account);
        const int32_t result = HBCIMediumAliasExists(z.country, z.bank.Pascal(), z.user.Pascal(), z.procedure);
        alias = result == 1;
        // 0 and 1 are both valid answers (no alias, alias) and become success; another value goes
        // back as the error code, with alias false.
        return result == 0 || result == 1 ? 0 : result;
    };
    d.synchronize = [](TEigenkonto* account) {
        const Zugang z(account);
        return HBCISynchronize(z.version, z.country, z.bank.Pascal(), z.user.Pascal(), z.kunde.Pascal(), z.procedure,
                               z.adresse.Pascal(), false);
    };
    d.updateBPDAndUPD = [](TEigenkonto* account) {
        const Zugang z(account);
        bool bpdChanged = false, updChanged = false;
        return HBCIUpdateBPDAndUPD(z.version, z.country, z.bank.Pascal(), z.user.Pascal(), z.kunde.Pascal(),
                                   z.procedure, false, &bpdChanged, false, &updChanged, z.adresse.Pascal());
    };
    d.getSepaKontoverbindung = [](int32_t version, TEigenkonto* a, std::string& iban, std::string& bic) {
        HBCISepaKontoverbindungRecord record{};
        const int32_t code = HBCIKernelMapError(HBCIGetSepaKontoverbindung(
            version, a->GetLaenderkennzeichen(), CStr255_AC(a->GetZugangBLZText()).Pascal(),
            CStr255_AC(a->GetBenutzerkennung()).Pascal(), a->GetLaenderkennzeichen(),
            CStr255_AC(a->GetBankKennung(kKontoFormatNational)).Pascal(),
            CStr255_AC(a->GetKontonummer(kKontoFormatNational)).Pascal(),
            CStr255_AC(a->GetUnterkontomerkmal()).Pascal(), &record));
        if (code == 0) {
            iban = std::string(CStr255_AC(record.iban).View());
            bic = std::string(CStr255_AC(record.bic).View());
        }
        return code;
    };
    d.preferenceShort = [](const char* key) -> int16_t {
        return gPreferences != nullptr ? gPreferences->GetShort(key, 0) : 0;
    };
    d.confirmDialog = [](THBCIOutputHandler* handler, const std::array<std::string, 5>& texts, int16_t view,
                         const char* key, int16_t remembered) {
        return AskConfirmZugang(*handler, texts, view, key, remembered);
    };
    d.statusMessage = [](THBCIOutputHandler* handler, const std::string& text) {
        HBCICallbackRecord request{};
        const CStr255_AC pascal(text);
        request.message.text = pascal.Pascal();
        request.message.detail = 0;
        handler->Message(request);
    };
    d.ownAccountCount = []() -> int16_t { return gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountCount() : 0; };
    d.ownAccountAt = [](int16_t position) -> TEigenkonto* {
        return gKontoMessenger != nullptr ? gKontoMessenger->OwnAccountAt(position, true) : nullptr;
    };
    d.save = [](TEigenkonto* account) { account->Save(nullptr, 0); };
    d.zugangChangePending = [](THBCIOutputHandler* handler) { return handler->PendingZugangChange() != nullptr; };
    d.runZugangChangeAssistant = [](THBCIOutputHandler* handler) { handler->RunZugangChangeAssistant(); };
    return d;
}

const HBCISyncDienste& GetHBCISyncDienste() { return Installed(); }

HBCISyncDienste SetHBCISyncDienste(HBCISyncDienste dienste)
{
    return std::exchange(Installed(), std::move(dienste));
}

bool IsTakeableIBAN(std::string_view iban)
{
    // 34 characters is the greatest IBAN length of ISO 13616; the checksum then also turns down
    // lowercase letters.
    return IsValidIBANFormat(iban) && iban.find(' ') == std::string_view::npos && iban.size() <= 34 &&
           PruefsummeStimmt(iban);
}

bool IsSynchronizing(THBCIOutputHandler* handler) { return handler != nullptr && SynchronizingFlag::Of(handler); }

void SyncEntryZugang(TSyncContext& context, TKontoeintrag* entry, bool sepaDateiAuftrag)
{
    TEigenkonto* account = entry != nullptr ? entry->GetEigenkonto() : nullptr;
    if (account == nullptr)
        Failure(-32532, 0);
    // The extra use keeps the account alive through the dialogs and kernel calls below; it is
    // given back on the normal and on the failing path.
    account->Retain();
    try {
        const std::string bank = account->GetZugangBLZText();
        const std::string user = account->GetBenutzerkennung();
        const bool same = account->GetHBCIVersion() == context.hbciVersion &&
                          account->GetLaenderkennzeichen() == context.country && bank == context.bankCode &&
                          user == context.userID;
        // Just the last access is remembered: entries with accesses A, A, B lead to two checks, A,
        // B, A to three. A SEPA file order is passed over and leaves the remembered access as it
        // is.
        if (!sepaDateiAuftrag && !same) {
            SyncBPDUPD(context.handler, entry, context.answer, context.firstMessage);
            // Recorded after the check returned, so an access whose check raised is not taken as
            // examined.
            context.hbciVersion = account->GetHBCIVersion();
            context.country = account->GetLaenderkennzeichen();
            context.bankCode = bank;
            context.userID = user;
        }
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
}

void SyncBPDUPD(THBCIOutputHandler* handler, TKontoeintrag* entry, int16_t& answer, bool& firstMessage)
{
    const HBCISyncDienste& d = GetHBCISyncDienste();
    // The preference stands in while the run has no answer yet. A stored yes synchronises without
    // asking, a stored never ends the check here; 0 or 4 leads to the dialog further down.
    if (answer == kSyncNichtGefragt)
        answer = d.preferenceShort(kPrefSyncBPDUPD);
    if (answer == kSyncNie)
        return;
    TEigenkonto* account = entry != nullptr ? entry->GetEigenkonto() : nullptr;
    if (account == nullptr)
        Failure(-32532, 0);
    account->Retain();
    try {
        if (account->IsHBCIVerfahren()) {
            const int16_t procedure = account->GetVerfahren();
            const int32_t version = account->GetHBCIVersion();
            const int32_t country = account->GetLaenderkennzeichen();
            const std::string bank = account->GetZugangBLZText();
            const std::string user = account->GetBenutzerkennung();
            bool fehlt = false;
            bool needs = false, rdhCard = false;
            FailHBCIError(d.needsKundenSystemID(procedure, needs));
            if (needs)
                FailHBCIError(d.isRDHCardProcedure(procedure, rdhCard));
            // An RDH card carries its system id on the card itself.
            if (needs && !rdhCard)
                fehlt = !handler->HasKundenSystemID(country, bank, user);
            // The access is synchronised when one of the three is lacking. The pending mark is
            // asked for just when they are present, and it writes its result into the same
            // variable.
            bool synchronise = !d.bpdExists(version, country, bank) || !d.updExists(version, country, bank, user) ||
                               fehlt;
            if (!synchronise)
                FailHBCIError(d.updSyncPending(version, country, bank, user, synchronise));
            if (synchronise) {
                // The answer is the caller's variable, so it holds for the entries that follow:
                // yes and never are not asked again, while 4 skips this access and asks at the
                // next one that needs it.
                if (answer == kSyncNichtGefragt || answer == kSyncFragen)
                    answer = d.confirmDialog(handler, {}, kSyncConfirmView, kPrefSyncBPDUPD, answer);
                if (answer == kSyncAbbrechen)
                    Failure(-128, MakeMessageNumber(0, 130));
                if (answer == kSyncJa) {
                    if (firstMessage) {
                        d.statusMessage(handler, res::GetIndString(kHBCIFilePrompts, kSyncStatusMessageItem));
                        firstMessage = false;
                    }
                    SynchronizeZugang(handler, account, fehlt);
                }
            }
        }
    } catch (...) {
        ReleaseEntity(account);
        throw;
    }
    ReleaseEntity(account);
}

void SynchronizeZugang(THBCIOutputHandler* handler, TEigenkonto* account, bool kundenSystemIDFehlt)
{
    const HBCISyncDienste& d = GetHBCISyncDienste();
    // The flag stays set through the kernel calls and the account loop, and both the normal and
    // the failing way out clear it; a new early return would have to do the same.
    bool& synchronizing = SynchronizingFlag::Of(handler);
    synchronizing = true;
    try {
        const int16_t procedure = account->GetVerfahren();
        bool twoStep = false;
        FailHBCIError(d.isTwoStepTANProcedure(procedure, twoStep));
        // Two-step TAN procedures and a missing system id go straight to the full synchronisation;
        // the others try the update of the parameter data first.
        if (twoStep || kundenSystemIDFehlt) {
            FailHBCIError(d.synchronize(account));
        } else {
            int32_t code = HBCIKernelMapError(d.updateBPDAndUPD(account));
            if (code != 0) {
                // A failed update is retried as a full synchronisation when the procedure needs a
                // system id and the medium has no alias; code then holds the result of that second
                // try. Otherwise the first error is raised.
                bool needs = false, alias = false;
                FailHBCIError(d.needsKundenSystemID(procedure, needs));
                if (needs)
                    FailHBCIError(d.mediumHasAlias(account, alias));
                if (needs && !alias)
                    code = HBCIKernelMapError(d.synchronize(account));
                FailOSErr(code);
            }
        }
        // The bank's SEPA connections of every own account of this access.
        const int32_t version = account->GetHBCIVersion();
        const int32_t country = account->GetLaenderkennzeichen();
        const std::string bank = account->GetZugangBLZText();
        const std::string user = account->GetBenutzerkennung();
        // Positions start at 1. A non-null account comes with a use that the loop gives back, on
        // failure too.
        const int16_t count = d.ownAccountCount();
        for (int16_t position = 1; position <= count; ++position) {
            TEigenkonto* other = d.ownAccountAt(position);
            if (other == nullptr)
                continue;
            try {
                if (other->GetLaenderkennzeichen() == country && other->GetZugangBLZText() == bank &&
                    other->GetBenutzerkennung() == user) {
                    std::string iban, bic;
                    // An account whose connection the kernel can't deliver is passed over without
                    // failing the synchronisation that already succeeded.
                    if (d.getSepaKontoverbindung(version, other, iban, bic) == 0) {
                        bool changed = false;
                        if (!iban.empty() && iban != other->GetKontonummer(kKontoTargetCompactIBAN) &&
                            IsTakeableIBAN(iban)) {
                            other->fIBAN = iban.substr(0, 43);
                            changed = true;
                        }
                        if (!bic.empty() && bic != other->fBIC) {
                            other->fBIC = bic.substr(0, 11);
                            changed = true;
                        }
                        if (changed)
                            d.save(other);
                    }
                }
            } catch (...) {
                ReleaseEntity(other);
                throw;
            }
            ReleaseEntity(other);
        }
        // A pending change of the access is handed to the assistant first; then the run ends as
        // cancelled (-128), still inside the try so that the flag is cleared.
        if (d.zugangChangePending(handler)) {
            d.runZugangChangeAssistant(handler);
            FailOSErr(-128);
        }
    } catch (...) {
        synchronizing = false;
        throw;
    }
    synchronizing = false;
}
