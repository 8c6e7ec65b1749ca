// A check-digit library whose IBAN creation answers 1 (made, with a note)
// for every account, with a fixed IBAN and BIC: the real library never
// answers 1 for real data, yet the SEPA conversion must store such an
// account and name it.
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) int CreateIBANByRule(const char*, const char*, char* iban, char* bic)
{
    std::strcpy(iban, "DE02120300000000202051");
    std::strcpy(bic, "BYLADEM1001");
    return 1;
}
}
