// The kernel's side of the export tests, in plain types: the tests reach
// the opened kernel and our camt reader through this header only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace exporttest {

// The whole kernel started and opened in a folder of its own for one test.
class KernelSession {
public:
    explicit KernelSession(const std::string& folder);
    ~KernelSession();
    KernelSession(const KernelSession&) = delete;
    KernelSession& operator=(const KernelSession&) = delete;
    bool Opened() const;

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

// Whether the open kernel holds no job any more.
bool KernelHoldsNoJob();

struct CamtBooking {
    int64_t cents = 0;
    int32_t bookingDate = 0; // packed
    int32_t valueDate = 0;
    std::vector<std::string> references; // by the reader's reference slots
    std::vector<std::string> codes;
    std::vector<std::string> purpose;
};

struct CamtBalance {
    int32_t kind = 0; // 0 opening, 1 other, 2 closing
    int64_t cents = 0;
    int32_t date = 0;
};

// The first report of a camt document as our own camt reader gives it.
struct CamtReport {
    bool found = false;
    std::string account;
    std::string bank;
    std::vector<CamtBooking> bookings;
    std::vector<CamtBalance> balances;
};
CamtReport ReadCamtReport(const std::string& bytes);

// The reader's slots of the references and codes.
inline constexpr int kServicerReference = 2;
inline constexpr int kEndToEndReference = 1;
inline constexpr int kMandateReference = 5;
inline constexpr int kCreditorReference = 6;
inline constexpr int kChequeReference = 7;
inline constexpr int kBusinessCode = 4;

// One field of an MT940 statement as our own MT940 parser reads it back.
struct MT940Field {
    std::string kind;    // "60F_", "61__", "86__", ...
    int32_t date = 0;    // balances and bookings: booking date, packed
    int32_t valueDate = 0;
    int64_t amount = 0;  // thousandths
    std::string currency;
    std::string key;     // :61: transaction type
    std::string reference;
    int32_t code = 0;    // :86: business transaction code
    std::string purpose;
    std::string name;
    std::string bank;
    std::string account;
    std::vector<std::pair<std::string, std::string>> tags; // SEPA tags read from :86:
};
// The fields in file order, then one of kind "ausg" for each balancing
// booking the parser added itself; `parsed` is false when the parse failed.
std::vector<MT940Field> ReadMT940(const std::string& bytes, bool& parsed);

// xmllint's verdict on the document against the official camt.052.001.02
// schema: empty when valid or when xmllint or the schema is absent (then
// `skipped` says so; a missing schema, part of the shared test data, also
// marks the running test skipped), else its messages.
std::string SchemaComplaints(const std::string& bytes, bool& skipped);

} // namespace exporttest
