/*
 * Brings the kernel up and takes it down as one unit under a single mutex. A start installs the
 * host's hooks, runs the kernel's own registrations and then the host's upper ones, connects the
 * links, and sets the started flag last. A stop, or a start that throws, goes through the same
 * undo, which empties the registries and puts an empty hook set in place. Beside this, the code
 * offers a log writer that forwards to the protocol handler and a check for stored files that
 * already hold content.
 */
#include "HBCIKernelWiring.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "CHBCIBPDListElementList.h"
#include "CHBCIBPDSegmente.h"
#include "CHBCICallback.h"
#include "CHBCICertificateParameters.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCIInternSicherheitsMedium.h"
#include "CHBCIProtokollHandler.h"
#include "CHBCISignature.h"
#include "UHBCICryptEnvelope.h"
#include "CHBCIAnforderungPublicKey.h"
#include "CHBCISchluesselSperrung.h"
#include "CHBCITAN2SchrittSegment.h"
#include "CHBCIAenderungPublicKey.h"
#include "CHBCIInternSignatureSegment.h"
#include "UHBCIDialogSpezifikation.h"
#include "UHBCISegmentRegistration.h"
#include "UHBCIText.h"

namespace {

constexpr int32_t kHBCIVersions[] = {300, 220, 210, 201}; // in the kernel's order of preference

// Wraps the four calls in one function without parameters, so that the versions fit into a single
// row of the registration table.
void RegisterKernelHBCIVersions()
{
    for (int32_t version : kHBCIVersions)
        RegisterHBCIVersion(version);
}

// The rows run from top to bottom, and all of them before the host's upper registrations. The
// start loop uses the function and not the name beside it.
constexpr HBCIKernelRegistration kRegistrations[] = {
    {"RegisterHBCITextTables", &RegisterHBCITextTables},
    {"RegisterHBCIRueckMeldungenSegments", &RegisterHBCIRueckMeldungenSegments},
    {"RegisterHBCISignatureSegments", &RegisterHBCISignatureSegments},
    {"RegisterHBCINachrichtSegments", &RegisterHBCINachrichtSegments},
    {"RegisterHBCICryptSegments", &RegisterHBCICryptSegments},
    {"RegisterDialogSegments", &RegisterDialogSegments},
    {"RegisterPublicKeySegments", &RegisterPublicKeySegments},
    {"RegisterKeyLockSegments", &RegisterKeyLockSegments},
    {"RegisterKeyChangeSegments", &RegisterKeyChangeSegments},
    {"RegisterInternSignatureSegments", &RegisterInternSignatureSegments},
    {"RegisterHBCIBPDSegmente", &RegisterHBCIBPDSegmente},
    {"RegisterHBCICertificateParametersSegments", &RegisterHBCICertificateParametersSegments},
    {"RegisterHBCIVersion", &RegisterKernelHBCIVersions},
    {"RegisterHBCIInternKommunikationSegments", &RegisterHBCIInternKommunikationSegments},
    {"RegisterTAN2SchrittSegments", &RegisterTAN2SchrittSegments},
    {"RegisterLandSegments", &RegisterLandSegments},
    {"RegisterHBCIProtokollSegments", &RegisterHBCIProtokollSegments},
};

// The third argument is dropped; the protocol entry is built from the two codes, the place and the
// line.
void LogFailureToProtokoll(int32_t code, int32_t subCode, const char*, const char* where, int line)
{
    CHBCIProtokollHandler::GetInstance().LogCException(CException_AC(code, subCode), where, line);
}

void WriteLineToProtokoll(const char* line, int32_t level)
{
    CHBCIProtokollHandler::GetInstance().WriteCString(line, level, false);
}

std::mutex gMutex;

// Every hook in one place, so that start and stop cannot disagree on what
// they install: the stop installs the empty set.
void InstallHooks(const HBCIKernelHooks& hooks)
{
    SetKernelLogWriter(hooks.logWriter);
    HBCICryptSetKeyedDataProbe(hooks.keyedDataProbe);
    CHBCIProtokollHandler::GetInstance().SetWriter(hooks.protokollWriter);
    CHBCICallback::GetInstance().SetHostProcedure(hooks.hostProcedure);
    CHBCIInternSicherheitsMedienList::SetInstance(hooks.sicherheitsMedien);
    SetKernelJobRunner(hooks.jobRunner);
    SetPublicKeyRequestProbe(hooks.publicKeyRequestProbe);
    SetCountryNameLookup(hooks.countryNameLookup);
    SetKommunikationsAdresseReader(hooks.kommunikationsAdresseReader);
    SetAuftragsKurzBeschreibungFactory(hooks.auftragsKurzBeschreibungFactory);
    SetPINTANKeyAliasRemover(hooks.pintanKeyAliasRemover);
}

// Kept apart from InstallHooks because the order differs: links are connected after the last
// registration and disconnected before the segment registry is emptied.
void InstallLinks(const HBCIKernelHooks& hooks)
{
    SetSegmentNachrichtLink(hooks.segmentNachrichtLink);
    SetRueckmeldungNachrichtLink(hooks.rueckmeldungNachrichtLink);
    SetElementErrorSink(hooks.elementErrorSink);
}

// Five members are set to null explicitly; the others keep what default construction gives them,
// so a new hook with a non-null default must be cleared here too.
HBCIKernelHooks NoHooks()
{
    HBCIKernelHooks none;
    none.logWriter = nullptr;
    none.keyedDataProbe = nullptr;
    none.elementErrorSink = nullptr;
    none.segmentNachrichtLink = nullptr;
    none.rueckmeldungNachrichtLink = nullptr;
    return none;
}

// Runs with gMutex held, also after a start that stopped halfway, so each step must cope with
// parts that were never installed. The hooks go last, which leaves the log writer in place while
// the registries are emptied.
void Undo()
{
    SetKernelStarted(false);
    const HBCIKernelHooks none = NoHooks();
    InstallLinks(none);
    ResetSegmentRegistry();
    ResetRegisteredHBCIVersions();
    CHBCIBPDListElementList::GetInstance().RemoveAllGeschaeftsVorfallCodes();
    InstallHooks(none);
}

} // namespace

// Checks the BPD file first, then the communication file, and writes the first match to found; on
// false, found is unchanged.
bool HBCIKernelKeyedStoreExists(std::string& found)
{
    for (const std::string& path : {CHBCIBPDListElementList::GetInstance().GetFile().GetPath(),
                                    CHBCIInternKommunikationsElementList::GetKommunikationsFilePath()}) {
        if (path.empty())
            continue;
        // A file that cannot be looked at may hold records as well.
        struct stat info{};
        // A file of 0 bytes and a missing one (ENOENT) count as absent; a file of 1 byte counts as
        // present, and so does a stat that fails with EACCES.
        const bool present = ::stat(path.c_str(), &info) == 0 ? info.st_size > 0 : errno != ENOENT;
        if (present) {
            found = path;
            return true;
        }
    }
    return false;
}

const KernelLogWriter& HBCIProtokollLogWriter()
{
    static const KernelLogWriter writer{LogFailureToProtokoll, WriteLineToProtokoll};
    return writer;
}

std::span<const HBCIKernelRegistration> HBCIKernelRegistrations()
{
    return kRegistrations;
}

// Answers false when the kernel already runs, and then ignores the hooks passed in. The mutex is
// not recursive and stays locked throughout, so a registration must not call start or stop itself.
bool StartHBCIKernelWiring(const HBCIKernelHooks& hooks)
{
    const std::lock_guard lock(gMutex);
    if (IsKernelStarted())
        return false;
    try {
        InstallHooks(hooks);
        for (const HBCIKernelRegistration& registration : kRegistrations)
            registration.call();
        for (const HBCIKernelRegistration& registration : hooks.upperRegistrations)
            registration.call();
        InstallLinks(hooks);
    } catch (...) {
        // Clears the partial state before the exception goes on to the caller, so that a later
        // start begins from empty registries.
        Undo();
        throw;
    }
    SetKernelStarted(true);
    return true;
}

void StopHBCIKernelWiring()
{
    const std::lock_guard lock(gMutex);
    if (!IsKernelStarted())
        return;
    Undo();
}
