// The statement files the MT940 benchmarks read: statements of 25 bookings,
// each with a structured :86: carrying SEPA tags, balances that add up, CR
// LF line ends and the sub-fields of :86: starting new lines where a line
// would pass 65 characters. Seeded, so every run reads the same file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr int kBookingsPerStatement = 25;

std::string Amount(int64_t cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld,%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

std::string Date(int day)
{
    // Days from 1 January 2010 on, every month taken as 28 days long (the
    // 8,000 statements of the largest file end in 2033).
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", 10 + day / 336, 1 + (day / 28) % 12, 1 + day % 28);
    return text;
}

// A statement file as banks deliver it: CR LF, one line per field, the
// sub-fields of :86: starting new lines where a line would pass 65.
std::string GenerateStatements(int statements)
{
    std::mt19937 random(4711);
    std::string out;
    out.reserve(static_cast<std::size_t>(statements) * 5600u);
    int64_t balance = 1000000;
    for (int s = 0; s < statements; ++s) {
        const std::string date = Date(s);
        out += ":20:STARTUMS\r\n:25:10020030/1234567890\r\n:28C:" + std::to_string(s + 1) + "/1\r\n";
        out += ":60F:" + std::string(balance >= 0 ? "C" : "D") + date + "EUR" + Amount(balance >= 0 ? balance : -balance) +
               "\r\n";
        for (int b = 0; b < kBookingsPerStatement; ++b) {
            const bool credit = random() % 3 == 0;
            const int64_t cents = 100 + static_cast<int64_t>(random() % 250000);
            balance += credit ? cents : -cents;
            out += ":61:" + date + date.substr(2) + (credit ? "C" : "D") + Amount(cents) + "NTRFNONREF//" +
                   std::to_string(100000000 + random() % 900000000) + "\r\n";
            const std::string reference = "E2E-" + std::to_string(s) + "-" + std::to_string(b);
            std::string details = ":86:" + std::string(credit ? "166" : "105") + "?00" +
                                  (credit ? "GUTSCHRIFT" : "SEPA-BASISLASTSCHRIFT") + "?109310";
            const std::string fields[] = {"?20EREF+" + reference,
                                          "?21CRED+DE98ZZZ09999999999",
                                          "?22SVWZ+Rechnung " + std::to_string(random() % 100000) + " vom",
                                          "?23" + date,
                                          "?30GENODEF1S04",
                                          "?31DE89370400440532013000",
                                          "?32MUSTERMANN GMBH UND CO KG",
                                          "?34992"};
            std::size_t lineLength = details.size();
            for (const std::string& field : fields) {
                if (lineLength + field.size() > 65) {
                    details += "\r\n";
                    lineLength = 0;
                }
                details += field;
                lineLength += field.size();
            }
            out += details + "\r\n";
        }
        out += ":62F:" + std::string(balance >= 0 ? "C" : "D") + date + "EUR" + Amount(balance >= 0 ? balance : -balance) +
               "\r\n-\r\n";
    }
    return out;
}

} // namespace
