// The one place where the kernel's layers are wired together: the start
// registers every segment family in the order the kernel needs and installs
// every link, sink, probe and writer from one set of hooks; the stop undoes
// all of it. The kernel's initialisation calls the start once before any job
// runs, its close calls the stop; tests and fuzz targets start the same way.
//
// What the start does, in order:
// 1. installs the kernel's one log writer (KernelEntry.h) and the protocol
//    writer, then the hooks the layers above provide (host callback, media
//    registry, job runner, probes, readers and factories);
// 2. runs every registration of HBCIKernelRegistrations(), in that order:
//    the kernel's text tables first, then every segment family;
// 3. installs the message layer's links and the element error sink;
// 4. sets the one kernel-started flag.
// The stop clears the flag, uninstalls every hook (null everywhere, the
// log writer back to its built-in one) and forgets every registration: the
// segment registry, the registered HBCI versions and the parameter data
// store's map of order codes. The text tables stay visible: they are
// read-only data of the program that any lookup registers anyway.
//
// Start and stop run on the thread that initialises or closes the kernel
// while no dialog thread runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "CHBCIBaseElements.h"
#include "CHBCIElement.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "CHBCIInternLandsElementList.h"
#include "CHBCISegment.h"
#include "HBCICallbackRecord.h"
#include "HBCICryptSettings.h"
#include "KernelEntry.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"
#include "UHBCIProtokoll.h"
#include "UHBCIRueckMeldungen.h"

class CHBCIInternSicherheitsMedienList;
class CHBCIProtokollWriter;

// The log writer that the start installs by default: failures and lines go
// to the protocol log (CHBCIProtokollHandler::LogCException, WriteCString).
const KernelLogWriter& HBCIProtokollLogWriter();

// The installation's key material protects the kernel's stores: the
// process-wide parameter data store's file and the address book's file. One
// that exists and is not empty (or cannot be looked at) may hold encrypted
// records, so its path is put in `found` and the answer is true; a store
// without a path has no file.
bool HBCIKernelKeyedStoreExists(std::string& found);

// One registration step of the start: a unit's registration function.
struct HBCIKernelRegistration {
    const char* name; // the function's name
    void (*call)();
};

// Everything the start installs. A hook that is not given keeps its default;
// null installs nothing for that hook (for the element error sink: reports
// stay in the calling thread's CHBCIElementErrorLog). Nothing is owned: each
// object must outlive the stop.
struct HBCIKernelHooks {
    // The kernel's one log writer.
    const KernelLogWriter* logWriter = &HBCIProtokollLogWriter();
    // Where element errors go: as return messages filed with the element's
    // message or job and told to the host.
    CHBCIElementErrorSink* elementErrorSink = &CHBCIRueckmeldungElementErrorSink::GetInstance();
    // Asked before new installation keys are made over a missing key file;
    // the layers above may install one that also knows their own data.
    HBCICryptKeyedDataProbe keyedDataProbe = &HBCIKernelKeyedStoreExists;
    // The message layer's answers to segments and return messages.
    CHBCISegmentNachrichtLink* segmentNachrichtLink = &GetHBCINachrichtSegmentLink();
    CHBCIRueckmeldungNachrichtLink* rueckmeldungNachrichtLink = &GetHBCINachrichtRueckmeldungLink();

    // Provided by the layers above; none by default.
    // The application's callback procedure (the kernel's open sets it).
    HBCICallbackProc hostProcedure = nullptr;
    CHBCIProtokollWriter* protokollWriter = nullptr;
    CHBCIInternSicherheitsMedienList* sicherheitsMedien = nullptr;
    CHBCIKernelJobRunner* jobRunner = nullptr;
    HBCIPublicKeyRequestProbe publicKeyRequestProbe = nullptr;
    HBCICountryNameLookup countryNameLookup = &HBCILandNameForNummer;
    HBCIKommunikationsAdresseReader kommunikationsAdresseReader = nullptr;
    HBCIAuftragsKurzBeschreibungFactory auftragsKurzBeschreibungFactory = nullptr;
    HBCIPINTANKeyAliasRemover pintanKeyAliasRemover = nullptr;
    // The registration steps of the layers above (their segment families),
    // run in order after the kernel's own.
    std::span<const HBCIKernelRegistration> upperRegistrations{};
};

// Every registration step, in the order the start runs them: text tables,
// return messages, signatures, message frame, encryption envelope, bank parameter
// segments, certificate parameters, the HBCI versions (300, 220, 210, 201),
// the address book, the status protocol.
std::span<const HBCIKernelRegistration> HBCIKernelRegistrations();

// Starts the wiring with `hooks`. True when started; false, with nothing
// changed, when the kernel is started already (a second start is refused:
// stop first). A failure of a registration undoes what was done and passes
// on. Whether it is started is the kernel's one flag, IsKernelStarted().
bool StartHBCIKernelWiring(const HBCIKernelHooks& hooks = {});
// Stops it as described above; nothing when it is not started.
void StopHBCIKernelWiring();
