#include "norvak_bank_table_parser.h"

#include <algorithm>
#include <cstdio>

namespace norvak_bank_table {
namespace {

bool IsDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsCapitalsOrDigits(std::string_view s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

std::string_view TrimRightBlanks(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Checks one line of a known layout and, for a main office, fills the record.
// Returns an empty text when the line is well formed, else what is wrong.
std::string ReadLine(std::string_view line, bool extended, bool& isMainOffice,
                     BankDirectoryRecord& record)
{
    const std::string_view bankCode = line.substr(0, 8);
    if (!IsDigits(bankCode))
        return "bank code is not 8 digits";
    if (bankCode[0] < '1' || bankCode[0] > '8')
        return "bank code does not begin with 1 to 8";
    const char mark = line[8];
    if (mark != '1' && mark != '2')
        return "main-office mark is not 1 or 2";
    const std::string_view bic = TrimRightBlanks(line.substr(139, 11));
    if (!(bic.empty() || bic.size() == 8 || bic.size() == 11) || !IsCapitalsOrDigits(bic))
        return "BIC is not 8 or 11 capitals or digits";
    const std::string_view method = line.substr(150, 2);
    if (!IsCapitalsOrDigits(method))
        return "check method is not two capitals or digits";
    const char change = line[158];
    if (change != 'A' && change != 'D' && change != 'M' && change != 'U')
        return "change mark is not A, D, M or U";
    const char deletion = line[159];
    if (deletion != '0' && deletion != '1')
        return "deletion mark is not 0 or 1";
    const std::string_view successor = line.substr(160, 8);
    if (!IsDigits(successor))
        return "successor bank code is not 8 digits";
    const std::string_view rule = extended ? line.substr(168, 6) : std::string_view("000000");
    if (!IsDigits(rule))
        return "IBAN rule is not 6 digits";

    isMainOffice = mark == '1';
    if (isMainOffice) {
        record.bankCode = bankCode;
        record.checkMethod = method;
        record.bic = bic;
        record.ibanRule = rule;
        record.changeFlag = std::string(1, change);
        record.deletionFlag = std::string(1, deletion);
        record.successor = successor;
        record.name = TrimRightBlanks(line.substr(9, 58));
        record.city = TrimRightBlanks(line.substr(72, 35));
    }
    return {};
}

} // namespace

BankDirectoryParseResult ParseBankDirectory(std::string_view text)
{
    BankDirectoryParseResult result;
    auto fail = [&result](std::size_t lineNumber, std::string message) {
        result.records.clear();
        result.error = std::move(message);
        result.errorLine = lineNumber;
        return result;
    };

    std::size_t layoutLength = 0;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        ++lineNumber;
        std::size_t end = text.find('\n', pos);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = lastLine ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (line.empty()) {
            // Only the very end may be blank: a blank line in the middle
            // means the file was cut or pasted together.
            if (text.find_first_not_of("\r\n", pos) != std::string_view::npos)
                return fail(lineNumber, "empty line inside the directory");
            break;
        }
        if (layoutLength == 0) {
            if (line.size() != kExtendedLineLength && line.size() != kPublicLineLength)
                return fail(lineNumber, "line length is neither 174 nor 168 characters");
            layoutLength = line.size();
        } else if (line.size() != layoutLength) {
            return fail(lineNumber, "line length differs from the first line's");
        }

        bool isMainOffice = false;
        BankDirectoryRecord record;
        std::string problem = ReadLine(line, layoutLength == kExtendedLineLength, isMainOffice, record);
        if (!problem.empty())
            return fail(lineNumber, problem);
        if (isMainOffice)
            result.records.push_back(std::move(record));
    }

    if (result.records.empty())
        return fail(lineNumber, "no main-office record");

    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const BankDirectoryRecord& a, const BankDirectoryRecord& b) {
                         return a.bankCode < b.bankCode;
                     });
    for (std::size_t i = 1; i < result.records.size(); ++i) {
        if (result.records[i].bankCode == result.records[i - 1].bankCode)
            return fail(0, "main office " + result.records[i].bankCode + " listed twice");
    }
    return result;
}

std::string WriteBankTableSource(const std::vector<BankDirectoryRecord>& records,
                                 std::string_view sourceName)
{
    std::string printableName;
    for (char c : sourceName) {
        if (c >= 0x20 && c < 0x7f && c != '*' && c != '/')
            printableName += c;
        else if (c == '/')
            printableName += '/';
    }
    // A "*/" cannot form: '*' is dropped above. The name is only a note.

    std::string out;
    out.reserve(records.size() * 80 + 8192);
    out += "// Generated at build time by norvak_bank_table from the bank-code directory\n// ";
    out += printableName;
    out += " (main offices only). Do not edit.\n";
    out += "#include \"NorvakIBAN.h\"\n\nextern \"C\" {\n\n";

    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    std::size_t next = 0;
    std::vector<std::size_t> counts;
    for (int prefix = 10; prefix <= 89; ++prefix) {
        const char first = static_cast<char>('0' + prefix / 10);
        const char second = static_cast<char>('0' + prefix % 10);
        std::size_t count = 0;
        std::string body;
        while (next < records.size() && records[next].bankCode.size() >= 2 &&
               records[next].bankCode[0] == first && records[next].bankCode[1] == second) {
            const BankDirectoryRecord& r = records[next];
            body += "    {" + quoted(r.bankCode) + ", " + quoted(r.checkMethod) + ", " + quoted(r.bic) +
                    ", " + quoted(r.ibanRule) + ", " + quoted(r.changeFlag) + ", " +
                    quoted(r.deletionFlag) + ", " + quoted(r.successor) + "},\n";
            ++count;
            ++next;
        }
        if (count == 0)
            body = "    {\"\", \"\", \"\", \"\", \"\", \"\", \"\"},\n";
        char head[96];
        std::snprintf(head, sizeof head, "const IBANRuleData ibanRules%d[%zu] = {\n", prefix,
                      count == 0 ? std::size_t{1} : count);
        out += head;
        out += body;
        out += "};\n\n";
        counts.push_back(count);
    }

    out += "const RuleIndexEntry pIBANRuleData[80] = {\n";
    for (int prefix = 10; prefix <= 89; ++prefix) {
        char line[96];
        std::snprintf(line, sizeof line, "    {%zu, ibanRules%d},\n", counts[static_cast<std::size_t>(prefix - 10)],
                      prefix);
        out += line;
    }
    out += "};\n\n} // extern \"C\"\n";
    return out;
}

} // namespace norvak_bank_table
