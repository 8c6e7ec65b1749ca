// The keyword table of the SEPA lines of a purpose text: the number (1 to
// 15, in the statement parser's order "IBAN", "BIC", "EREF", ...) of the
// keyword whose localized text equals a name, 0 for none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class SepaStichwortTabelle {
public:
    virtual ~SepaStichwortTabelle() = default;
    virtual int16_t TagNummer(std::string_view name) = 0;
};

// The run's table: the kernel's purpose-field object, made on first use and
// kept to the end of the run. Kernel errors are raised as failures.
SepaStichwortTabelle& GetSepaStichwortTabelle();

// The text as a pain message carries it on one line (the kernel's
// conversion; unchanged while the kernel is not started).
std::string SepaEinzeiligerText(std::string_view text);
