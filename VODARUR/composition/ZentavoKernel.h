// The banking kernel composed whole: the one place that knows every layer
// and hands each layer what it takes from the others. It lies above every
// kernel layer and links them all; no layer includes it.
//
// The program's start unit, the tests that need a whole kernel, the test
// bank fixtures and the fuzz targets start the kernel here. What the start
// does, in order:
// 1. refuses when the kernel runs already;
// 2. checks that every hook a layer provides is set; the first one missing
//    is named in the kernel's log ("<hook> is not set") and the start answers
//    false with nothing installed;
// 3. installs the hooks of the kernel, PIN/TAN, account-information,
//    statement and XML layers;
// 4. starts the protocol core (StartHBCIKernelWiring) with its hooks and
//    every layer's registrations, in ZentavoKernelRegistrations()'s order.
// The stop undoes all of it: the core's stop, then every layer's hooks
// installed empty.
//
// HBCIKernelInitialize (kernel layer) runs before any session and starts the
// wiring when it is not running, also after a stop. It cannot call up into
// this root, which lies above it, so the root gives the kernel layer its
// starter (HBCIKernelLayerHooks::start): the initialisation calls it and
// the kernel comes back with the same composition it was started with.
// Without a root (tests of a single layer with fakes) the initialisation
// starts the core with the kernel's own registrations only.
//
// Hooks that only the application has are the parameters of the root
// (ZentavoKernelAppHooks): they may be null, as the kernel's open installs
// the host procedure and the protocol file itself.
//
// Hooks that no layer provides yet stay unset and are not checked: the job
// runner and the public-key request probe of the protocol core; the
// key-alias store, the media hooks, the smart-card access probe and the
// TAN-media follow-up of the kernel layer; the camt
// document reader and the SEPA text filter of the account information; the
// key-alias access of the SWIFT parser. Each layer's entries treat a missing
// one as documented at its setter.
//
// Start and stop run on the thread that starts the kernel while no dialog
// thread runs.
#pragma once

#include <span>

#include "CGObjectPublic.h"
#include "HBCIAccountInfoHooks.h"
#include "HBCIKernelLayerHooks.h"
#include "HBCIKernelWiring.h"
#include "HBCIStatementsHooks.h"
#include "KernelErrorText.h"
#include "UHBCIPINTAN.h"

// What the application itself hands to the kernel.
struct ZentavoKernelAppHooks {
    HBCICallbackProc hostProcedure = nullptr;
    // Null: no protocol until the kernel's open installs its protocol file.
    CHBCIProtokollWriter* protokollWriter = nullptr;
    // The application's answers to the statement objects' callbacks.
    CGOHostCallback* objectHostCallback = nullptr;
    // Where element errors go; null keeps them in the reading thread's
    // CHBCIElementErrorLog (fuzz targets and tests that read them there).
    CHBCIElementErrorSink* elementErrorSink = &CHBCIRueckmeldungElementErrorSink::GetInstance();
};

// Every layer's hooks, as the start installs them.
struct ZentavoKernelComposition {
    HBCIKernelHooks hbci;
    HBCIKernelLayerHooks kernel;
    HBCIPINTANHooks pintan;
    HBCIAccountInfoHooks accountInfo;
    HBCIStatementsHooks statements;
    KernelXMLHooks xml;
};

// Every registration step of the layers above the protocol core, in the
// order the start runs them after the core's own: the kernel's known
// addresses, PIN/TAN, account information, the SEPA account connections and
// stored SEPA orders, the national and foreign orders, then the SEPA order
// families (single, dated, collective, standing orders, stock queries and
// deletions), then the PayPal client, last the SEPA-file job's medium. A step
// named twice registers nothing new the second time.
std::span<const HBCIKernelRegistration> ZentavoKernelRegistrations();

// The whole kernel's hooks: each layer's own, with the application's.
ZentavoKernelComposition ComposeZentavoKernel(const ZentavoKernelAppHooks& app = {});

// The name of the first hook of `composition` that a layer provides but that
// is not set (as "hbci.updStore"); null when all are set.
const char* MissingZentavoKernelHook(const ZentavoKernelComposition& composition);

// Starts the kernel as described above. True when started; false when it
// runs already or a hook is missing. A failure of a registration undoes
// what was done and passes on.
bool StartZentavoKernel(const ZentavoKernelAppHooks& app = {});
bool StartZentavoKernel(const ZentavoKernelComposition& composition);
// Stops it; nothing when it is not started.
void StopZentavoKernel();
