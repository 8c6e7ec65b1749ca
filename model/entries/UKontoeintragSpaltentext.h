// The entry's field texts, templates and XML elements: what they ask of the users' side: the name of a user
// id and the id of a name (fields 34 and 35). The application shell
// installs its users; without them (a test of the entries alone) both
// fields are empty and import as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class BenutzerNamen {
public:
    virtual ~BenutzerNamen() = default;
    virtual std::string NameZuID(int32_t id) = 0;
    // 0 when no user has the name.
    virtual int32_t IDZuName(std::string_view name) = 0;
};
void SetBenutzerNamen(BenutzerNamen* names);

// The default format word of a date placeholder's code: 2360 flag byte
// 7D hex; 2361 23 hex; 2362 23 hex and month offset +1; 2363 30 hex; 2364
// 30 hex and month offset +1; any other code 0.
int32_t PlatzhalterVorgabe(int16_t code);
