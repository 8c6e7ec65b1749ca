/*
 * Runs the PIN/TAN administration orders at the bank, such as changing or locking the PIN and
 * activating TAN lists, and lets the user pick the two-step procedure and TAN medium. An order
 * entry checks its access with Require, resets the kernel through EigenerLauf, builds the segment
 * with NewOrder and sends it with RunOrder or RunOrderInJob. Local state such as the medium's PIN
 * or its TAN lists follows the bank: it is changed for good only after the bank executed the
 * order. The choosing and asking entries send nothing; they combine the bank's stored parameters
 * with what the medium remembers.
 */
#include "UHBCIPINTANVerwaltung.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIBPDListElementList.h"
#include "CHBCICallback.h"
#include "CHBCIInternSicherheitsMedienRegistry.h"
#include "CHBCIInternTANFile.h"
#include "CHBCITANListenMedium.h"
#include "CHBCIJob.h"
#include "CHBCIPINTANMedium.h"
#include "CHBCIPINTANVerwaltung.h"
#include "CHBCITAN2SchrittSegment.h"
#include "KernelEntry.h"
#include "UHBCIJob.h"
#include "UHBCIKernel.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCITANMedien.h"

namespace {

// The one-step PIN/TAN procedure and the manual two-step ones keep no TAN
// lists of their own.
constexpr std::array<int16_t, 3> kOhneEigeneListen = {32, 40, 41};

// Every entry here passes through this wrapper. Before the kernel is started the body does not
// run, so outputs keep the caller's values. Within a body, failures either throw or return a code,
// and both end up as the entry's answer.
template <class Body>
int32_t RunEntry(const char* name, Body&& body)
{
    if (!IsKernelStarted())
        return ACErr::kNotStarted;
    return GuardKernelEntry(name, std::forward<Body>(body));
}

// Turns a missing optional text into an empty string, so that callers have a single case to test
// for.
CStr255_AC ShortString(const unsigned char* text)
{
    return text != nullptr ? CStr255_AC(text) : CStr255_AC();
}

// Builds the key under which user parameter data of an access is stored and looked up. The
// pointers must not be null; callers make sure of that by going through Require or MediumOf first.
CHBCIUPDZugang UPDZugang(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                         const unsigned char* userID)
{
    CHBCIUPDZugang zugang;
    zugang.countryCode = countryCode;
    zugang.bankCode = CKreditinstitutsCode(bankCode);
    zugang.userID = CStr255_AC(userID);
    zugang.hbciVersion = hbciVersion;
    return zugang;
}

// The customer id is not checked because it may be missing: RunOrderInJob then uses the user id.
// The bank address is needed since the job is created with it.
const HBCIPINTANZugang& Require(const HBCIPINTANZugang* access)
{
    if (access == nullptr || access->bankCode == nullptr || access->userID == nullptr ||
        access->bankAddress == nullptr)
        ThrowACMemFullError();
    if (!IsPINTANProcedure(access->procedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    return *access;
}

// The PIN/TAN medium of the access from the registry (-32502 for a code
// that is not PIN/TAN); the registry keeps it alive.
CHBCIInternSicherheitsMedium& MediumOf(int32_t countryCode, const unsigned char* bankCode,
                                       const unsigned char* userID, int16_t procedure)
{
    // The pointers are tested before the bank code and user id objects are built from them.
    if (bankCode == nullptr || userID == nullptr)
        ThrowACMemFullError();
    if (!IsPINTANProcedure(procedure))
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    CHBCIInternSicherheitsMedium* medium = CHBCIInternSicherheitsMedienRegistry::GetRegistry().GetSicherheitsMedium(
        countryCode, CKreditinstitutsCode(bankCode), CStr255_AC(userID), procedure, 0);
    if (medium == nullptr)
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
    return *medium;
}

// Calls `use` with the medium as the PIN/TAN medium it is, on either base.
template <class Use>
void WithPINTANMedium(CHBCIInternSicherheitsMedium& medium, Use&& use)
{
    // The two instantiations share no PIN/TAN base class, so one pointer type can't serve both.
    // `use` therefore has to be a generic lambda that compiles for either; a `return` inside it
    // leaves only the lambda, not the entry around it.
    if (auto* manual = dynamic_cast<CHBCIPINTANMedium<CHBCIInternRDHMedium>*>(&medium))
        use(*manual);
    else if (auto* file = dynamic_cast<CHBCIPINTANMedium<CHBCIInternFile>*>(&medium))
        use(*file);
    else
        ThrowACError(HBCIMediumErr::kProcedureNotAllowed);
}

// The bank's two-step parameters of the highest HITANS version; -32519
// when the bank sent none.
const CHBCIBPDTAN2SchrittSegment& TAN2SchrittParameter(int32_t countryCode, const CKreditinstitutsCode& bankCode,
                                                       int32_t hbciVersion)
{
    // Counting down makes the first hit the highest version. If the bank sent versions 4 and 6,
    // version 6 is returned and 4 is never looked at. The result is a reference to the bank's
    // parameters, not a copy.
    for (int32_t version = kHBCITAN2SchrittMaxVersion; version >= kHBCITAN2SchrittMinVersion; --version)
        if (const auto* hitans = dynamic_cast<const CHBCIBPDTAN2SchrittSegment*>(
                CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallVersion(
                    countryCode, bankCode, hbciVersion, CStr255_AC(HBCITAN2SchrittCode::kParameter), version)))
            return *hitans;
    ThrowACError(HBCITAN2SchrittErr::kKeineParameter);
}

// Whether the stored 3920 of the access allows the security function; every
// function is allowed while no 3920 is stored.
bool IsVerfahrenErlaubt(const CHBCIUPDZugang& zugang, int32_t sicherheitsfunktion)
{
    // A missing store counts the same as a missing 3920: nothing is known to be forbidden, so the
    // function is allowed.
    const CHBCIUPDStore* store = GetHBCIUPDStore();
    const CHBCIUPDRueckmeldung* allowed = store != nullptr ? store->GetRueckmeldung3920(zugang) : nullptr;
    if (allowed == nullptr)
        return true;
    // The bank's parameters are text, so the function number is compared in its decimal form. With
    // the parameters "910" and "912", function 912 is allowed and 911 is not.
    return std::any_of(allowed->parameter.begin(), allowed->parameter.end(),
                       [&](const CStr255_AC& p) { return p.View() == std::to_string(sicherheitsfunktion); });
}

// Reset before and after the kernel's own run, also after a failure, so
// the run neither meets nor leaves other jobs.
class EigenerLauf {
public:
    EigenerLauf()
    {
        // If this reset fails, the constructor throws and the destructor does not run, since the
        // object was never completed. The order is then not sent.
        if (const int32_t reset = HBCIKernelReset(false); reset != 0)
            ThrowACError(reset);
    }
    // The result is dropped because a destructor must not throw and the outcome of the order is
    // already settled.
    ~EigenerLauf() { HBCIKernelReset(false); }
    // A copy would bring a second destructor and with it a reset in the middle of the run.
    EigenerLauf(const EigenerLauf&) = delete;
    EigenerLauf& operator=(const EigenerLauf&) = delete;
};

// Turns a result code into an exception, so that a chain of kernel calls stops at the first
// failure.
void Check(int32_t result)
{
    if (result != 0)
        ThrowACError(result);
}

// Puts `job` (in the kernel's created list) with the access as user and
// signer and `order` into the queue and runs it. Answers 0 when the bank
// executed the order, else the job's code (-32003 when it has none).
int32_t RunOrderInJob(CHBCIJob* job, const HBCIPINTANZugang& access, CHBCIAuftragsSegment& order)
{
    // The null test sits here so that jobs from HBCIJobCreate and jobs built by hand are covered
    // alike.
    if (job == nullptr)
        ThrowACMemFullError();
    Check(HBCIJobAddUser(job, access.countryCode, access.bankCode, access.userID,
                         access.customerID != nullptr ? access.customerID : access.userID, access.procedure, true));
    order.SetRefCon(reinterpret_cast<void*>(1), false);
    job->AddAuftragsSegment(&order);
    // The order has to be in the job before the job goes into the queue.
    Check(HBCIJobQueue(job));
    // The result is kept instead of being returned at once, because it speaks for the whole run
    // while the caller asks about this one order.
    const int32_t executed = HBCIKernelExecute(1);
    // The order's own status comes first: if the bank executed it, the answer is 0 even when the
    // run reports something else. Otherwise the job's error is the closest reason.
    if (order.GetExecutionStatus() == HBCIExecutionStatus::kExecuted)
        return 0;
    if (job->GetErrorCode() != 0)
        return job->GetErrorCode();
    // An order that was not executed must never look like a success. If neither the job nor the
    // run names an error, kAssertion is returned in place of 0.
    return executed != 0 ? executed : ACErr::kAssertion;
}

int32_t RunOrder(const HBCIPINTANZugang& access, CHBCIAuftragsSegment& order)
{
    return RunOrderInJob(HBCIJobCreate(access.hbciVersion, access.bankAddress), access, order);
}

// A new order of the code the bank uses, with the registry's version.
template <class Order>
CRefCountingPtr_AC<Order> NewOrder(const HBCIPINTANVerwaltungsCode& code, const HBCIPINTANZugang& access)
{
    // A code here is a pair, one FinTS and one DK spelling, and the bank's parameters decide which
    // of them is sent.
    const char* segmentCode = PINTANVerwaltungsCodeForBank(code, access.countryCode,
                                                           CKreditinstitutsCode(access.bankCode), access.hbciVersion);
    CRefCountingPtr_AC<CHBCISegment> segment(CreateSegmentForHBCIVersion(segmentCode, access.hbciVersion, nullptr));
    // The cast fails both when no segment was made and when the registered class is not the
    // expected one. Either case is reported as a segment that is not registered.
    CRefCountingPtr_AC<Order> order(dynamic_cast<Order*>(segment.Get()));
    if (order.Get() == nullptr)
        ThrowACError(kHBCIErrSegmentNotRegistered);
    return order;
}

// Serves the orders that need no data elements filled in by the caller: ordering a TAN list,
// locking the PIN and unlocking it.
int32_t RunPlainOrder(const char* name, const HBCIPINTANZugang* access, const HBCIPINTANVerwaltungsCode& code)
{
    return RunEntry(name, [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        // Declared before the order, so on leaving the body the order's reference is released
        // first and the closing reset comes last. The return value is computed before either of
        // them.
        const EigenerLauf lauf;
        auto order = NewOrder<CHBCIPINTANVerwaltungsAuftrag>(code, zugang);
        return RunOrder(zugang, *order);
    });
}

// The HKTAB version: the highest HITABS version of the bank, else the
// registry's.
int32_t TANMedienVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, int32_t hbciVersion)
{
    // The first hit from the top is the highest version the bank offers. The answer 0 means that
    // it announced none, and the caller then lets the HBCI version decide.
    for (int32_t version = kHBCITANMediumInfoMaxVersion; version >= kHBCITANMediumInfoMinVersion; --version)
        if (CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfallVersion(
                countryCode, bankCode, hbciVersion, CStr255_AC(HBCITANMedienCode::kParameter), version) != nullptr)
            return version;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// TAN media

int32_t HBCIPINTANFetchTANMedia(const HBCIPINTANZugang* access, int32_t mediumKind, int32_t* count,
                                const void* /*callback*/)
{
    return RunEntry("HBCIPINTANFetchTANMedia", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        if (count == nullptr)
            ThrowACMemFullError();
        *count = 0;
        const CKreditinstitutsCode bankCode(zugang.bankCode);
        const EigenerLauf lauf;
        const int32_t version = TANMedienVersion(zugang.countryCode, bankCode, zugang.hbciVersion);
        // The version the bank announced wins over the one registered for the HBCI version, so
        // that the request matches what the bank can read.
        CRefCountingPtr_AC<CHBCISegment> segment(
            version != 0 ? CreateRegisteredSegment(HBCITANMedienCode::kAnfrage, version, nullptr)
                         : CreateSegmentForHBCIVersion(HBCITANMedienCode::kAnfrage, zugang.hbciVersion, nullptr));
        CRefCountingPtr_AC<CHBCITANMedienAnfrage> hktab(dynamic_cast<CHBCITANMedienAnfrage*>(segment.Get()));
        if (hktab.Get() == nullptr)
            ThrowACError(kHBCIErrSegmentNotRegistered);
        hktab->fTANMediumArt.SetValue(mediumKind);
        if (const int32_t result = RunOrder(zugang, *hktab); result != 0)
            return result;
        // The bank may execute the request without sending a media list. That is a success with
        // count 0, and the media stored earlier are left alone.
        const auto* hitab = dynamic_cast<const CHBCITANMedienAntwort*>(
            hktab->FindAntwortSegmentByCode(CStr255_AC(HBCITANMedienCode::kAntwort), 1));
        if (hitab == nullptr)
            return 0;
        *count = hitab->fMedien.GetCount();
        // Stored under the same kind of access key that HBCIPINTANChooseTANMedium builds for its
        // lookup. The HBCI version is part of the key, so both calls should use the same one.
        StoreTANMedien(UPDZugang(zugang.hbciVersion, zugang.countryCode, zugang.bankCode, zugang.userID), *hitab);
        return 0;
    });
}

int32_t HBCIPINTANChooseTANVerfahren(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* userID, int16_t procedure)
{
    return RunEntry("HBCIPINTANChooseTANVerfahren", [&]() -> int32_t {
        // Comes first because MediumOf also rejects null pointers, and the lines below build
        // objects from them.
        CHBCIInternSicherheitsMedium& medium = MediumOf(countryCode, bankCode, userID, procedure);
        const CKreditinstitutsCode bank(bankCode);
        const CHBCIBPDTAN2SchrittSegment& hitans = TAN2SchrittParameter(countryCode, bank, hbciVersion);
        const CHBCIUPDZugang zugang = UPDZugang(hbciVersion, countryCode, bankCode, userID);
        // The two vectors run in parallel: names[i] is what the user sees and functions[i] is the
        // security function stored for it. They must grow together, which is why skipped
        // procedures are left out of both.
        std::vector<CStr255_AC> names;
        std::vector<int32_t> functions;
        // Procedures are counted from 1.
        for (int32_t i = 1; i <= hitans.GetVerfahrenCount(); ++i) {
            const CHBCITAN2SchrittVerfahrensParameter* verfahren = hitans.GetVerfahrenAt(i);
            if (verfahren == nullptr || !IsVerfahrenErlaubt(zugang, verfahren->GetSicherheitsfunktion()))
                continue;
            names.push_back(verfahren->fName.GetValue());
            functions.push_back(verfahren->GetSicherheitsfunktion());
        }
        if (names.empty())
            ThrowACError(HBCITAN2SchrittErr::kKeineParameter);
        WithPINTANMedium(medium, [&](auto& pintan) {
            // Stays empty when no function is set yet or when the set one is no longer offered, so
            // the dialog opens without a preselection.
            CStr255_AC current;
            for (size_t i = 0; i < functions.size(); ++i)
                if (functions[i] == pintan.GetZweiSchrittSicherheitsfunktion())
                    current = names[i];
            CStr255_AC chosen;
            // Check throws when the callback reports a failure, so the medium keeps its former
            // procedure.
            Check(CHBCICallback::GetInstance().Get2SchrittTANVerfahren(countryCode, bank, CStr255_AC(userID),
                                                                       current.Pascal(), names, chosen));
            const auto found = std::find_if(names.begin(), names.end(),
                                            [&](const CStr255_AC& name) { return name.View() == chosen.View(); });
            // An answer that names no offered procedure changes nothing.
            if (found == names.end())
                ThrowACError(ACErr::kCancelled);
            // The position in `names` selects the function. With the names "chipTAN" and
            // "mobileTAN" and the functions 911 and 920, the answer "mobileTAN" is at position 1
            // and stores 920.
            pintan.SetZweiSchrittSicherheitsfunktion(functions[static_cast<size_t>(found - names.begin())]);
        });
        return 0;
    });
}

int32_t HBCIPINTANChooseTANMedium(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                  const unsigned char* userID, int16_t procedure)
{
    return RunEntry("HBCIPINTANChooseTANMedium", [&]() -> int32_t {
        CHBCIInternSicherheitsMedium& medium = MediumOf(countryCode, bankCode, userID, procedure);
        const CHBCIUPDZugang zugang = UPDZugang(hbciVersion, countryCode, bankCode, userID);
        const std::vector<CStr255_AC> names = GetTANMediumNames(zugang);
        const std::vector<TANMediumEntry> media = GetTANMediumEntries(zugang);
        WithPINTANMedium(medium, [&](auto& pintan) {
            const CStr255_AC current = pintan.GetTANMediumName(hbciVersion, false);
            CStr255_AC chosen;
            // The name is stored only after the callback succeeded. Unlike the choice of a
            // procedure, the answer is not compared with the offered names but stored as given.
            Check(CHBCICallback::GetInstance().Get2SchrittBezeichnungenTANMedium(
                countryCode, CKreditinstitutsCode(bankCode), CStr255_AC(userID), current.Pascal(), names, chosen,
                media));
            pintan.SetTANMediumName(chosen);
        });
        return 0;
    });
}

int32_t HBCIPINTANNeedsTANMediumName(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                     const unsigned char* userID, const unsigned char* /*customerID*/,
                                     int16_t procedure, uint8_t* needsMediumName)
{
    return RunEntry("HBCIPINTANNeedsTANMediumName", [&]() -> int32_t {
        if (needsMediumName == nullptr)
            ThrowACMemFullError();
        *needsMediumName = 0;
        CHBCIInternSicherheitsMedium& medium = MediumOf(countryCode, bankCode, userID, procedure);
        const CKreditinstitutsCode bank(bankCode);
        // Refuses a bank without two-step procedures.
        (void)TAN2SchrittParameter(countryCode, bank, hbciVersion);
        // One-step codes get here only when the bank has two-step parameters; without them the
        // call above has already failed with -32519, whatever the procedure.
        if (!IsTwoStepTANProcedure(procedure))
            return 0;
        WithPINTANMedium(medium, [&](auto& pintan) {
            // Function 0 means that no procedure has been chosen yet. The output then stays 0, as
            // it does when the bank no longer lists the chosen function.
            const int32_t function = pintan.GetZweiSchrittSicherheitsfunktion();
            if (function == 0)
                return;
            // Looks for the parameters by the chosen function instead of taking the highest
            // version, because the procedure may be described in another HITANS version.
            const CHBCIBPDTAN2SchrittSegment* hitans =
                FindTAN2SchrittParameter(countryCode, bank, hbciVersion, function);
            const CHBCITAN2SchrittVerfahrensParameter* verfahren =
                hitans != nullptr ? hitans->FindVerfahren(function) : nullptr;
            *needsMediumName = verfahren != nullptr && verfahren->IsTANMediumRequired() ? 1 : 0;
        });
        return 0;
    });
}

int32_t HBCIPINTANCanSynchronizeGenerator(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                          const unsigned char* userID, int16_t procedure, uint8_t* canSynchronize)
{
    return RunEntry("HBCIPINTANCanSynchronizeGenerator", [&]() -> int32_t {
        if (canSynchronize == nullptr)
            ThrowACMemFullError();
        *canSynchronize = 0;
        // Tested before the medium is fetched, so a code that is not two-step is answered with 0
        // and no error, even if the access has no medium.
        if (!IsTwoStepTANProcedure(procedure))
            return 0;
        CHBCIInternSicherheitsMedium& medium = MediumOf(countryCode, bankCode, userID, procedure);
        const CKreditinstitutsCode bank(bankCode);
        const CHBCIBPDTAN2SchrittSegment& hitans = TAN2SchrittParameter(countryCode, bank, hbciVersion);
        int32_t function = 0;
        WithPINTANMedium(medium, [&](auto& pintan) { function = pintan.GetZweiSchrittSicherheitsfunktion(); });
        // Only the highest HITANS version is searched here. A function it doesn't contain,
        // including 0 for none chosen, answers 0.
        const CHBCITAN2SchrittVerfahrensParameter* verfahren = hitans.FindVerfahren(function);
        if (verfahren == nullptr)
            return 0;
        // The chip-card TAN procedures name their HHD version in the
        // technical id or, from parameter version 4, in the DK name.
        const CStr255_AC kennung = verfahren->fTechnischeKennung.GetValue();
        const CStr255_AC dkName = verfahren->fDKVerfahren.GetValue();
        // Either field is enough, and only its beginning counts: a DK name such as "HHDOPT1"
        // qualifies, "mobileTAN" does not.
        const bool hhd = kennung.View().starts_with("HHD") || dkName.View().starts_with("HHD");
        const auto& parameters = HBCIPINTANVerwaltungsCodes::kGeneratorSynchronisierungParameter;
        // The bank may announce the synchronisation under either of two parameter codes, and one
        // of them is enough.
        const bool offered =
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(countryCode, bank, hbciVersion,
                                                                         CStr255_AC(parameters.fints)) != nullptr ||
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(countryCode, bank, hbciVersion,
                                                                         CStr255_AC(parameters.dk)) != nullptr;
        *canSynchronize = hhd && offered ? 1 : 0;
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Administration orders

int32_t HBCIPINTANChangePIN(const HBCIPINTANZugang* access, const unsigned char* newPIN)
{
    return RunEntry("HBCIPINTANChangePIN", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        // The first byte is the length of the short string, so 0 means an empty PIN.
        if (newPIN == nullptr || newPIN[0] == 0)
            ThrowACError(ACErr::kBadLength);
        const CSecureStr255_AC pin(newPIN);
        // Fetched before anything is sent: an access without a usable medium fails here, while the
        // old PIN is still valid at the bank. After the order it would be too late, as the new PIN
        // could not be stored.
        CHBCIInternSicherheitsMedium& medium =
            MediumOf(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.procedure);
        const EigenerLauf lauf;
        auto hkpae = NewOrder<CHBCIPINTANAenderung>(HBCIPINTANVerwaltungsCodes::kPINAenderung, zugang);
        hkpae->fNeuePIN.SetValue(pin.Pascal());
        if (const int32_t result = RunOrder(zugang, *hkpae); result != 0)
            return result;
        // The bank took the new PIN: from now on it signs.
        WithPINTANMedium(medium, [&](auto& pintan) { pintan.SetPIN(pin); });
        return 0;
    });
}

int32_t HBCIPINTANOrderTANList(const HBCIPINTANZugang* access)
{
    return RunPlainOrder("HBCIPINTANOrderTANList", access, HBCIPINTANVerwaltungsCodes::kTANListeAnfordern);
}

bool HBCIPINTANGetTANListActivationParams(int32_t hbciVersion, int32_t countryCode, const unsigned char* bankCode,
                                          const unsigned char* jobCode)
{
    // The entry has no way to return an error code, so what RunEntry answers is dropped. On any
    // failure, and before the kernel is started, the result stays false.
    bool required = false;
    RunEntry("HBCIPINTANGetTANListActivationParams", [&] {
        if (bankCode == nullptr || jobCode == nullptr)
            return;
        const CStr255_AC code(jobCode);
        using namespace HBCIPINTANVerwaltungsCodes;
        // Two orders, activating and locking a list, each with two spellings, make the four codes
        // for which the question has a meaning.
        const bool listOrder = code.View() == kTANListeFreischalten.fints || code.View() == kTANListeFreischalten.dk ||
                               code.View() == kTANListeSperren.fints || code.View() == kTANListeSperren.dk;
        if (!listOrder)
            return;
        // The order code is first translated into the code of its parameter segment. If the bank
        // sent no such parameters, the cast yields null and no list number is required.
        const auto* parameters = dynamic_cast<const CHBCIBPDTANListenParameter*>(
            CHBCIBPDListElementList::GetInstance().FindGeschaeftsVorfall(
                countryCode, CKreditinstitutsCode(bankCode), hbciVersion, PINTANVerwaltungsParameterCode(code)));
        required = parameters != nullptr && parameters->IsTANListennummerErforderlich();
    });
    return required;
}

int32_t HBCIPINTANLockPIN(const HBCIPINTANZugang* access)
{
    return RunPlainOrder("HBCIPINTANLockPIN", access, HBCIPINTANVerwaltungsCodes::kPINSperren);
}

int32_t HBCIPINTANUnlockPIN(const HBCIPINTANZugang* access)
{
    return RunPlainOrder("HBCIPINTANUnlockPIN", access, HBCIPINTANVerwaltungsCodes::kPINSperreAufheben);
}

int32_t HBCIPINTANLockTANList(const HBCIPINTANZugang* access, const unsigned char* listNumber)
{
    return RunEntry("HBCIPINTANLockTANList", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        // An empty number stands for all lists: it is left out of the order, and the cleanup below
        // then clears both.
        const CStr255_AC number = ShortString(listNumber);
        CHBCIInternSicherheitsMedium& medium =
            MediumOf(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.procedure);
        const EigenerLauf lauf;
        auto hktsp = NewOrder<CHBCITANListenSperre>(HBCIPINTANVerwaltungsCodes::kTANListeSperren, zugang);
        if (!number.IsEmpty())
            hktsp->fTANListennummer.SetValue(number.Pascal());
        if (const int32_t result = RunOrder(zugang, *hktsp); result != 0)
            return result;
        // The bank has already locked the list here, so a medium without lists of its own is a
        // plain success and not an error.
        if (std::find(kOhneEigeneListen.begin(), kOhneEigeneListen.end(), zugang.procedure) !=
            kOhneEigeneListen.end())
            return 0;
        if (auto* file = dynamic_cast<CHBCITANListenMedium*>(&medium)) {
            // From the back, since emptying list 1 moves list 2 up.
            for (int32_t list = 2; list >= 1; --list)
                if (number.IsEmpty() || file->ReadTANListe(list).number.View() == number.View())
                    file->ClearTANListe(list);
        }
        return 0;
    });
}

int32_t HBCIPINTANActivateTANList(const HBCIPINTANZugang* access, uint8_t deleteOldList)
{
    return RunEntry("HBCIPINTANActivateTANList", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        auto* file = dynamic_cast<CHBCITANListenMedium*>(
            &MediumOf(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.procedure));
        if (file == nullptr)
            ThrowACError(HBCIMediumErr::kNotSupported);
        // This snapshot has two uses: it shows which list is waiting, and it restores both lists
        // if the run fails.
        const std::array<CHBCITANListe, 2> before = {file->ReadTANListe(1), file->ReadTANListe(2)};
        int32_t waiting = 0;
        // Picks the first list that has content but is not activated. With list 1 active and list
        // 2 new, `waiting` becomes 2, and its data is before[1] because lists count from 1 and the
        // array from 0.
        for (int32_t list = 1; list <= 2 && waiting == 0; ++list)
            if (!before[static_cast<size_t>(list - 1)].IsEmpty() && !before[static_cast<size_t>(list - 1)].activated)
                waiting = list;
        if (waiting == 0)
            ThrowACError(HBCITANListErr::kListEmpty);
        const EigenerLauf lauf;
        auto hktlf =
            NewOrder<CHBCIPINTANListenFreischaltungAuftrag>(HBCIPINTANVerwaltungsCodes::kTANListeFreischalten, zugang);
        hktlf->fTANListennummer.SetValue(before[static_cast<size_t>(waiting - 1)].number.Pascal());
        CHBCIJob* job = nullptr;
        if (IsTwoStepTANProcedure(zugang.procedure)) {
            // Two TAN steps: one from the current list, one from the new.
            auto* listJob = new CHBCIJobPINTAN2SchrittTANListe(zugang.hbciVersion, CStr255_AC(zugang.bankAddress));
            // HBCIJobCreate is not used for this job class, so the job has to be put into the
            // kernel's created list by hand, where RunOrderInJob expects it.
            AddJobToList(GetKernelState()->createdJobs, listJob);
            job = listJob;
        } else {
            job = HBCIJobCreate(zugang.hbciVersion, zugang.bankAddress);
        }
        const int32_t result = RunOrderInJob(job, zugang, *hktlf);
        if (result != 0) {
            // TANs the failed run took stay available.
            file->SetTANListe(1, before[0]);
            file->SetTANListe(2, before[1]);
            return result;
        }
        // Read again instead of taken from `before`, because the run may have used TANs of this
        // list. Writing the snapshot back would make those TANs available again.
        CHBCITANListe activated = file->ReadTANListe(waiting);
        activated.activated = true;
        file->SetTANListe(waiting, activated);
        if (deleteOldList != 0)
            for (int32_t list = 2; list >= 1; --list)
                if (list != waiting && !file->ReadTANListe(list).IsEmpty()) {
                    // If list 2 was the waiting one, list 1 is cleared here and the newly
                    // activated list moves up to place 1. From then on `waiting` no longer names
                    // it, so nothing below may use that number.
                    file->ClearTANListe(list);
                    break;
                }
        return 0;
    });
}

int32_t HBCIPINTANGetTANInfo(const HBCIPINTANZugang* access, char* text, int32_t maxLength, int32_t* length)
{
    return RunEntry("HBCIPINTANGetTANInfo", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        // A null text is accepted when maxLength is 0 or less, which lets a caller ask for the
        // length alone.
        if (length == nullptr || (text == nullptr && maxLength > 0))
            ThrowACMemFullError();
        *length = 0;
        const EigenerLauf lauf;
        auto hktaz = NewOrder<CHBCIPINTANVerwaltungsAuftrag>(HBCIPINTANVerwaltungsCodes::kTANInformation, zugang);
        if (const int32_t result = RunOrder(zugang, *hktaz); result != 0)
            return result;
        std::string joined;
        // The declaration in the loop condition ends the loop at the first index without an answer
        // segment. Descriptions are joined in that order with nothing between them.
        for (int32_t i = 1; const CHBCISegment* answer = hktaz->FindAntwortSegmentByIndex(i); ++i)
            joined += answer->GetDescription("");
        *length = static_cast<int32_t>(joined.size());
        // `length` holds the full size even if the text is cut: with 300 characters and a
        // maxLength of 256, 256 are copied and 300 is reported. No terminating zero is added, so
        // the caller takes the smaller of the two as the text's length.
        if (maxLength > 0)
            std::memcpy(text, joined.data(), std::min(joined.size(), static_cast<size_t>(maxLength)));
        return 0;
    });
}

int32_t HBCIPINTANSynchronizeGeneratorWithATC(const HBCIPINTANZugang* access)
{
    return RunEntry("HBCIPINTANSynchronizeGeneratorWithATC", [&]() -> int32_t {
        const HBCIPINTANZugang& zugang = Require(access);
        CHBCIInternSicherheitsMedium& medium =
            MediumOf(zugang.countryCode, zugang.bankCode, zugang.userID, zugang.procedure);
        HBCIGetTANRequest request;
        CStr255_AC mediumName;
        WithPINTANMedium(medium, [&](auto& pintan) {
            mediumName = pintan.GetTANMediumName(zugang.hbciVersion, false);
            request.tanMedium = mediumName;
        });
        // The user is asked before the kernel is reset and the order built, so a failed or
        // cancelled prompt ends the entry with no run begun.
        Check(CHBCICallback::GetInstance().GetTANWithATC(zugang.countryCode, CKreditinstitutsCode(zugang.bankCode),
                                                         CStr255_AC(zugang.userID), request));
        const EigenerLauf lauf;
        auto hktsy =
            NewOrder<CHBCITANGeneratorSynchronisierung>(HBCIPINTANVerwaltungsCodes::kGeneratorSynchronisierung, zugang);
        // Without a medium name the field is left unset instead of being sent as an empty value.
        if (!mediumName.IsEmpty())
            hktsy->fTANMediumName.SetValue(mediumName.Pascal());
        // The counter and the TAN come from the same answer of the user and belong together, so
        // both are taken from `request`.
        hktsy->fATC.SetValue(request.atc);
        hktsy->fTAN.SetValue(request.tan.Pascal());
        return RunOrder(zugang, *hktsy);
    });
}
