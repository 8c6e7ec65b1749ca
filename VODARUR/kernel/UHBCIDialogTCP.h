// The connection of one HBCI dialog: raw message bytes over TCP port 3000
// for key media and chip cards, or one HTTPS POST per message to port 443
// for PIN/TAN (bodies Base64-encoded by default). A send that fails on a
// dropped connection before any byte went out is repeated once on a new
// connection; an HTTP error status fails the receive with its mapped code
// unless the answer accepts the reply (AcceptsHTTPError, by its Content-Type).
#pragma once

#include <cstdint>
#include <memory>

#include "CHBCIDialog.h"
#include "CInternetStream.h"
#include "CStr255_AC.h"

class CTCPHBCIDialog : public CHBCIDialog {
public:
    // The stream is an HTTPS stream when the job uses PIN/TAN, else TCP.
    CTCPHBCIDialog(CHBCIJob* job, const CStr255_AC& bankAddress);
    ~CTCPHBCIDialog() override;

    void Connect() override;
    void SendNachricht(CHBCINachricht& message) override;
    void ReceiveNachricht(CHBCIAntwortNachricht& answer) override;
    void Disconnect() override;
    // Also gives the stream the pending code 400, which ends a waiting
    // send or receive at its next idle check.
    void Cancel() override;
    CStr255_AC GetConnectionString() const override;

    // The initial size of the HTTPS body buffer for a message of about
    // `approxSize` bytes.
    static int32_t InitialBodyCapacity(int32_t approxSize, bool base64);

    CInternetStream* GetStream() const { return fStream.get(); }

private:
    bool UsesHTTPS() const;
    void SendHTTPS(CHBCINachricht& message);
    void ReceiveHTTPS(CHBCIAntwortNachricht& answer);

    std::unique_ptr<CInternetStream> fStream;
    CStr255_AC fBankAddress;
    bool fHTTPS = false;
};

// The factory the kernel installs for jobs' dialogs.
CHBCIDialog* NewTCPHBCIDialog(CHBCIJob& job, const CStr255_AC& bankAddress);
