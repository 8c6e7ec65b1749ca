// A bank that replays a recorded conversation of an independent HBCI bank
// (../shared/data/rdh1-dialog, read in place): the scripted test bank
// (HBCITestBank.h) on loopback, holding the recording's bank key pairs and
// the customer's public keys. For every request in turn it opens the
// envelope with the bank's encryption key, checks the signature with the
// customer's signature key, compares the request with the recorded one
// field by field (leaving out only the fields the test names, each with its
// reason) and sends the recorded answer, byte for byte.
//
//     replaybank::ReplayBank bank({{"rdh1-22-keyreq"}, {"rdh1-22-keyreq-end"}}, exemptions);
//     ... run the kernel against bank.Address() ...
//     bank.ExpectNoDeviation();
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HBCITestBank.h"

namespace replaybank {

// ------------------------------------------------------------ the recording

inline std::filesystem::path RecordingFolder()
{
    return std::filesystem::path(ZENTAVO_SHARED_DATA_DIR) / "rdh1-dialog";
}

inline bool HaveRecording()
{
    return std::filesystem::exists(RecordingFolder() / "keys" / "nutzer1_S.txt") &&
           std::filesystem::exists(RecordingFolder() / "messages" / "rdh1-22-sendkeys-request.txt");
}

inline bool HaveRecordedMessage(const std::string& file)
{
    return std::filesystem::exists(RecordingFolder() / "messages" / file);
}

// A recorded message as it went over the wire: the file without the line
// end an editor may have left after the closing "'".
inline std::string RecordedMessage(const std::string& file)
{
    std::ifstream in(RecordingFolder() / "messages" / file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    return bytes;
}

// One key file of the recording: "name=value" lines, numbers in decimal.
inline std::map<std::string, std::string> RecordedKey(const std::string& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(RecordingFolder() / "keys" / file);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
            value.pop_back();
        values[line.substr(0, eq)] = value;
    }
    return values;
}

// The recorded customer key `file` (nutzer1_S.txt, nutzer1_V.txt) as the DER
// a key file keeps (PKCS #8), made by python3-cryptography from the recorded
// numbers once per test process; empty when python3 cannot make it.
inline std::string RecordedPrivateKeyDER(const std::string& file)
{
    static testfiles::TempFolder folder;
    const std::string script = folder.File("pkcs8.py");
    const std::string der = folder.File(file + ".der");
    if (!std::filesystem::exists(der)) {
        std::ofstream(script) << "import sys\n"
                                 "from cryptography.hazmat.primitives.asymmetric import rsa\n"
                                 "from cryptography.hazmat.primitives import serialization as s\n"
                                 "v = dict(l.strip().split('=', 1) for l in open(sys.argv[1]) if '=' in l)\n"
                                 "n, e, d = int(v['modulus']), int(v['pubexponent']), int(v['privexponent'])\n"
                                 "p, q = rsa.rsa_recover_prime_factors(n, e, d)\n"
                                 "k = rsa.RSAPrivateNumbers(p, q, d, rsa.rsa_crt_dmp1(d, p), rsa.rsa_crt_dmq1(d, q),\n"
                                 "    rsa.rsa_crt_iqmp(p, q), rsa.RSAPublicNumbers(e, n)).private_key()\n"
                                 "open(sys.argv[2], 'wb').write(k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8,\n"
                                 "    s.NoEncryption()))\n";
        const std::string keyFile = (RecordingFolder() / "keys" / file).string();
        if (std::system(("/usr/bin/python3 " + script + " " + keyFile + " " + der).c_str()) != 0)
            return {};
    }
    return loopback::ReadWholeFile(der);
}

// A decimal number as big-endian bytes without leading zeros.
inline std::string DecimalToBytes(std::string_view decimal)
{
    std::string bytes;
    for (const char digit : decimal) {
        unsigned carry = static_cast<unsigned>(digit - '0');
        for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
            const unsigned value = static_cast<unsigned char>(*it) * 10u + carry;
            *it = static_cast<char>(value & 0xFF);
            carry = value >> 8;
        }
        for (; carry > 0; carry >>= 8)
            bytes.insert(bytes.begin(), static_cast<char>(carry & 0xFF));
    }
    return bytes;
}

// ------------------------------------------------------------- the syntax

// A segment as data elements of group elements, each group unescaped (the
// bytes of a binary "@n@" group as they stand).
using Segment = std::vector<std::vector<std::string>>;

// The segments of HBCI bytes; an empty list for bytes that are not HBCI
// syntax (a dangling "?", a binary length past the end, bytes after the
// last "'").
inline std::vector<Segment> ParseSegments(std::string_view data)
{
    std::vector<Segment> segments;
    Segment elements;
    std::vector<std::string> groups;
    std::string value;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '?') {
            if (++i >= data.size())
                return {};
            value += data[i];
        } else if (c == '@' && value.empty()) {
            const std::size_t close = data.find('@', i + 1);
            if (close == std::string_view::npos)
                return {};
            const std::size_t length = std::stoul(std::string(data.substr(i + 1, close - i - 1)));
            if (close + 1 + length > data.size())
                return {};
            value.assign(data.substr(close + 1, length));
            i = close + length;
        } else if (c == ':' || c == '+' || c == '\'') {
            groups.push_back(value);
            value.clear();
            if (c != ':') {
                elements.push_back(groups);
                groups.clear();
            }
            if (c == '\'') {
                segments.push_back(elements);
                elements.clear();
            }
        } else {
            value += c;
        }
    }
    if (!value.empty() || !groups.empty() || !elements.empty())
        return {};
    return segments;
}

inline std::string CodeOf(const Segment& segment)
{
    return segment.empty() || segment[0].empty() ? std::string() : segment[0][0];
}

// Group `gd` (1-based) of data element `de` (0 the head); empty when absent.
inline std::string ValueAt(const Segment& segment, std::size_t de, std::size_t gd)
{
    if (de >= segment.size() || gd == 0 || gd > segment[de].size())
        return {};
    return segment[de][gd - 1];
}

// The message as the test bank sees it: the wire's segments with the
// plain message in place of the envelope, the envelope's head last
// (the order in which the bank numbers segments of one code).
inline std::vector<Segment> LogicalSegments(const std::string& wire, const std::optional<std::string>& plain)
{
    std::vector<Segment> logical;
    std::vector<Segment> envelope;
    for (const Segment& segment : ParseSegments(wire)) {
        const std::string code = CodeOf(segment);
        if (code == "HNVSK") {
            envelope.push_back(segment);
        } else if (code == "HNVSD") {
            if (plain)
                for (const Segment& inner : ParseSegments(*plain))
                    logical.push_back(inner);
        } else {
            logical.push_back(segment);
        }
    }
    logical.insert(logical.end(), envelope.begin(), envelope.end());
    return logical;
}

// ------------------------------------------------------------- the bank

// A field of the requests that differs from the recording by nature, and
// why: "CODE:DE" (every group of the element) or "CODE:DE:GD", in every
// segment of that code.
struct Exemption {
    std::string path;
    std::string why;
};

// Fields in which the kernel's requests differ from the recorded ones
// whatever the clock, each with its reason.
inline const Exemption kMessageKey{"HNVSK:5:4",
                                   "the message key is random, and with it its cipher under the bank's key"};
inline const Exemption kKeyParameter{"HNVSK:5:5", "the kernel marks the message key as enciphered with a public key "
                                                  "(6), as it is; the recording's client wrote 5 (with a symmetric key)"};
inline const Exemption kEnvelopeKeyName{"HNVSK:6", "the recording's client named its own encryption key here; the "
                                                   "kernel names the bank's key it enciphered the message key with, "
                                                   "the key the bank opens the envelope with"};
inline const Exemption kLanguage{"HKVVB:3", "the kernel asks for German texts (1); the recording's client left the "
                                            "bank's default (0)"};

// The fields in which the kernel's requests differ from the recorded ones
// on the real clock, as the program runs.
inline std::vector<Exemption> NaturalDifferences()
{
    return {
        kMessageKey,
        kKeyParameter,
        kEnvelopeKeyName,
        kLanguage,
        {"HNHBK:1", "the size follows the product name and the length of the random control reference"},
        {"HKVVB:4", "the product name is this program's, not the recording client's"},
        {"HKVVB:5", "so is the product version"},
        {"HKVVB:1", "the kernel names the version of the bank parameter data it holds; the recording's client held "
                    "none"},
        {"HKVVB:2", "likewise the version of the user parameter data"},
        {"HNSHK:2", "the security control reference is chosen anew for every signature"},
        {"HNSHK:7:2", "the date of signing"},
        {"HNSHK:7:3", "the time of signing"},
        {"HNSHA:1", "the end repeats the head's control reference"},
        {"HNSHA:2", "the signature covers the date, time and control reference of its head"},
        {"HNVSK:4:2", "the date of encryption"},
        {"HNVSK:4:3", "the time of encryption"},
    };
}

// Segments the kernel adds to a recorded request after the segment of code
// `after` (the numbers of the later segments move up by their count), with
// the fields they must hold ("CODE#k:DE:GD") and why they are there.
struct Insertion {
    std::string after;
    std::vector<std::string> codes;
    std::vector<std::pair<std::string, std::string>> values;
    std::string why;
};

// One step of the conversation: the recording's NAME-request and
// NAME-answer; `answer` replaces the recorded answer's bytes when set.
struct ReplayStep {
    std::string name;
    std::optional<std::string> answer;
    std::optional<Insertion> inserted;
};

inline bool IsExempt(const std::vector<Exemption>& exemptions, const std::string& code, std::size_t de, std::size_t gd)
{
    const std::string element = code + ":" + std::to_string(de);
    const std::string group = element + ":" + std::to_string(gd);
    for (const Exemption& e : exemptions)
        if (e.path == element || e.path == group)
            return true;
    return false;
}

// The recorded request of `name` as what the step expects: the same
// segments, envelope and signature count, and every field of every segment
// (the head and the envelope included, the encrypted data excepted) equal
// to the recording unless exempt; an element beyond the recorded ones must
// be absent.
inline void ExpectRecordedRequest(testbank::Step& step, const std::string& name,
                                  const std::vector<Exemption>& exemptions,
                                  const std::optional<Insertion>& inserted = std::nullopt)
{
    const std::string wire = RecordedMessage(name + "-request.txt");
    const std::string plainFile = name + "-request.plain.txt";
    const std::optional<std::string> plain =
        HaveRecordedMessage(plainFile) ? std::optional<std::string>(RecordedMessage(plainFile)) : std::nullopt;
    const std::vector<Segment> logical = LogicalSegments(wire, plain);
    std::vector<std::string> business;
    std::map<std::string, int> seen;
    int signatures = 0;
    int shift = 0;
    for (const Segment& segment : logical) {
        const std::string code = CodeOf(segment);
        if (code == "HNSHK")
            ++signatures;
        if (code != "HNHBK" && code != "HNHBS" && code != "HNVSK" && code != "HNSHK" && code != "HNSHA")
            business.push_back(code);
        const std::string prefix = code + "#" + std::to_string(++seen[code]) + ":";
        for (std::size_t de = 0; de < segment.size(); ++de) {
            for (std::size_t gd = 1; gd <= segment[de].size(); ++gd) {
                if (IsExempt(exemptions, code, de, gd))
                    continue;
                std::string value = segment[de][gd - 1];
                if (de == 0 && gd == 2 && shift > 0 && code != "HNVSK")
                    value = std::to_string(std::stoi(value) + shift);
                step.Value(prefix + std::to_string(de) + ":" + std::to_string(gd), value);
            }
        }
        step.Absent(prefix + std::to_string(segment.size()) + ":1");
        if (inserted && code == inserted->after) {
            shift = static_cast<int>(inserted->codes.size());
            business.insert(business.end(), inserted->codes.begin(), inserted->codes.end());
        }
    }
    if (inserted)
        for (const auto& [path, value] : inserted->values)
            step.Value(path, value);
    step.Segments(business).Encrypted(plain.has_value()).Signatures(signatures);
}

// The bank's key pairs and the customer's public keys of the recording.
inline void AddRecordedKeys(testbank::Script& script)
{
    for (const auto& [kind, stem] :
         {std::pair<char, std::string>{'S', "sig_keys"}, std::pair<char, std::string>{'V', "enc_keys"}}) {
        const auto publicKey = RecordedKey(stem + ".pub.txt");
        const auto privateKey = RecordedKey(stem + ".priv.txt");
        script.BankKeyNumbers(kind, privateKey.at("modulus"), publicKey.at("pubexponent"),
                              privateKey.at("privexponent"));
    }
    for (const char* file : {"nutzer1_S.txt", "nutzer1_V.txt"}) {
        const auto key = RecordedKey(file);
        const std::string name = "280:" + key.at("blz") + ":" + key.at("userid") + ":" + key.at("keytype") + ":" +
                                 key.at("num") + ":" + key.at("version");
        script.CustomerKeyNumbers(name, key.at("modulus"), key.at("pubexponent"));
    }
}

// The dialog id of an answer (its head's third element).
inline std::string DialogIdOf(const std::string& message)
{
    const std::vector<Segment> segments = ParseSegments(message);
    return segments.empty() ? std::string() : ValueAt(segments[0], 3, 1);
}

inline testbank::Script ReplayScript(const std::vector<ReplayStep>& steps, const std::vector<Exemption>& exemptions)
{
    testbank::Script script(testbank::Transport::kTCP);
    AddRecordedKeys(script);
    for (const ReplayStep& s : steps) {
        testbank::Step& step = script.Add(s.name);
        ExpectRecordedRequest(step, s.name, exemptions, s.inserted);
        const std::string answer = s.answer ? *s.answer : RecordedMessage(s.name + "-answer.txt");
        step.RawAnswer(answer);
        // A dialog goes on under the id the recorded bank gave it.
        if (DialogIdOf(RecordedMessage(s.name + "-request.txt")) == "0")
            step.GiveDialogId(DialogIdOf(answer));
    }
    return script;
}

class ReplayBank : public testbank::HBCITestBank {
public:
    ReplayBank(const std::vector<ReplayStep>& steps, const std::vector<Exemption>& exemptions)
        : HBCITestBank(ReplayScript(steps, exemptions))
    {
    }
    // The requests' plain inner messages as the bank opened them, in order.
    std::vector<std::string> OpenedRequests() const
    {
        std::vector<std::string> out;
        for (const testbank::RecordedEvent& event : Events())
            if (event.kind == "PLAIN")
                out.push_back(event.bytes);
        return out;
    }
};

// --------------------------------------------------- answers made otherwise

// A recorded encrypted answer sent in the clear: its head (with the size
// made right), its plain inner message and its end.
inline std::string UnencryptedForm(const std::string& name)
{
    const std::string wire = RecordedMessage(name + "-answer.txt");
    const std::string plain = RecordedMessage(name + "-answer.plain.txt");
    const std::size_t headEnd = wire.find('\'') + 1;
    const std::size_t endStart = wire.rfind("HNHBS:");
    std::string head = wire.substr(0, headEnd);
    const std::string tail = wire.substr(endStart);
    const std::size_t sizeAt = head.find('+') + 1;
    const std::size_t sizeLength = head.find('+', sizeAt) - sizeAt;
    std::string size = std::to_string(head.size() + plain.size() + tail.size());
    size.insert(0, sizeLength - size.size(), '0');
    head.replace(sizeAt, sizeLength, size);
    return head + plain + tail;
}

// A recorded answer whose signature value has one bit changed.
inline std::string WithBrokenSignature(const std::string& name)
{
    std::string wire = RecordedMessage(name + "-answer.txt");
    const std::size_t footer = wire.find("HNSHA:");
    const std::size_t value = wire.find("@96@", footer);
    if (footer != std::string::npos && value != std::string::npos)
        wire[value + 4 + 40] = static_cast<char>(wire[value + 4 + 40] ^ 0x01);
    return wire;
}

} // namespace replaybank
