/*
 * Parses a statement into the kernel's object tree and flattens it: the outer loop takes the days,
 * the inner one their bookings, and each booking kept becomes one `Umsatz` in file order. Input
 * that is empty, refused by the parser or without a day tree gives an empty result.
 */
#include "MT940Umsaetze.h"

#include "../VODARUR/statements/MT940TestSupport.h"

namespace mt940umsaetze {

std::vector<Umsatz> ReadStatement(const std::string& path)
{
    // The static initialiser runs the registration once per process, on the first call and ahead
    // of the first parser.
    static const bool registered = [] {
        mt940test::RegisterFactories();
        return true;
    }();
    (void)registered;
    std::vector<Umsatz> result;
    const std::string data = mt940test::ReadFile(path);
    if (data.empty())
        return result;
    auto parser = mt940test::NewParser();
    if (!parser || !mt940test::ParseInto(*parser, data))
        return result;
    auto* days = dynamic_cast<CGObjectTree*>(parser->GetObject(GOType("buta")));
    if (days == nullptr)
        return result;
    // Children are numbered from 1, so the count itself is a valid index.
    for (int32_t d = 1; d <= days->CountChildren(); ++d) {
        const CGObjectTree* day = days->GetChild(d);
        for (int32_t b = 1; b <= day->CountChildren(); ++b) {
            const auto* booking = dynamic_cast<const CGObjectPublic*>(day->GetChild(b));
            if (booking == nullptr || booking->GetBool(GOType("ausg")))
                continue;
            // A booking without a "61__" object keeps zero date and cents, one without "86__"
            // keeps empty texts; either way it is still added.
            Umsatz u;
            if (const CGObjectPublic* line = booking->GetObject(GOType("61__"))) {
                const vodarur::DMYLong date = line->GetDMYLong(GOType("buch"));
                u.year = date.year;
                u.month = date.month;
                u.day = date.day;
                u.cents = line->GetLongLong(GOType("betr"));
            }
            if (const CGObjectPublic* details = booking->GetObject(GOType("86__"))) {
                u.purpose = mt940test::Text(*details, GOType("vzwe"));
                u.name = mt940test::Text(*details, GOType("name"));
                u.account = mt940test::Text(*details, GOType("kont"));
                u.bank = mt940test::Text(*details, GOType("kred"));
                u.postingText = mt940test::Text(*details, GOType("bute"));
            }
            result.push_back(u);
        }
    }
    return result;
}

} // namespace mt940umsaetze
