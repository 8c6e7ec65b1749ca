// A check-digit library that opens but lacks the IBAN creation: the
// program must not count it as usable.
extern "C" {

__attribute__((visibility("default"))) int ValidateAccountNumber(const char*, const char*, const char*)
{
    return 3;
}

__attribute__((visibility("default"))) int VerifyIBANNumber(const char*)
{
    return 2;
}

__attribute__((visibility("default"))) int VerifyNumberWithISO7064(const char*)
{
    return 2;
}
}
