// The scripted FinTS/HBCI test bank (tests/testbank/testbank.py) for the
// kernel's dialog tests: a script of steps built here (or read from a JSON
// file under tests/data/testbank/), the bank started on 127.0.0.1 with it,
// its recorded requests read back and every deviation from the script turned
// into a test failure.
//
//     testbank::Script script(testbank::Transport::kTCP);
//     script.AddAnonymousInit("anonymous init", "76052080")
//         .HBCIVersion(220)
//         .AnswerFile("hbci4java-spk-neumarkt-01-response.txt");
//     script.Add("order").Segments({"HKKAZ"}).MessageNumber(2)
//         .Continuation("HKKAZ", "4711");
//     script.AddDialogEnd("dialog end", 3);
//     testbank::HBCITestBank bank(script);
//     ... run the client against bank.Host() and bank.Port() (or bank.URL()) ...
//     bank.ExpectNoDeviation();   // also done when `bank` goes out of scope
//
// Value paths are "CODE:DE" or "CODE:DE:GD" ("CODE#k:..." for the k-th
// segment of that code); DE 0 is the segment head ("HKVVB:0:3" its version),
// DE 1 the first element after it. testbank.py's docstring describes every
// key of a step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LoopbackServers.h"
#include "TestFiles.h"

namespace testbank {

enum class Transport { kTCP, kHTTPS, kHTTP };

// JSON text of a string whose bytes are ISO-8859-1 (as HBCI text is): every
// byte above 0x7F becomes \u00XX, which the bank reads back as that byte.
inline std::string JsonString(std::string_view text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Members of one JSON object, written in the order they were added.
class JsonObject {
public:
    JsonObject& Raw(const std::string& key, const std::string& jsonValue)
    {
        fMembers.emplace_back(key, jsonValue);
        return *this;
    }
    JsonObject& Text(const std::string& key, std::string_view value) { return Raw(key, JsonString(value)); }
    JsonObject& Number(const std::string& key, int64_t value) { return Raw(key, std::to_string(value)); }
    JsonObject& Flag(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }
    bool Empty() const { return fMembers.empty(); }
    std::string Json() const
    {
        std::string out = "{";
        for (std::size_t i = 0; i < fMembers.size(); ++i)
            out += (i ? "," : "") + JsonString(fMembers[i].first) + ":" + fMembers[i].second;
        return out + "}";
    }

private:
    std::vector<std::pair<std::string, std::string>> fMembers;
};

inline std::string JsonTextList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + JsonString(items[i]);
    return out + "]";
}

// A return message the bank adds to its answer: on the message (HIRMG) when
// `segment` is empty, else on that segment of the request (HIRMS).
struct ReturnCode {
    std::string code;
    std::string segment;
    std::vector<std::string> params;
    std::optional<std::string> text; // when absent the bank's usual text, or one naming the code
    std::string element;             // the reference element, e.g. "1,3"
};

// One request the bank expects and what it does with it.
class Step {
public:
    explicit Step(const std::string& name) { fStep.Text("name", name); }

    // What the request must hold.
    Step& Segments(const std::vector<std::string>& codes)
    {
        fExpect.Raw("segments", JsonTextList(codes));
        return *this;
    }
    Step& Value(const std::string& path, const std::string& expected)
    {
        fValues.Text(path, expected);
        return *this;
    }
    Step& Absent(const std::string& path)
    {
        fValues.Raw(path, "null");
        return *this;
    }
    Step& Matches(const std::string& path, const std::string& regex)
    {
        fValues.Raw(path, JsonObject().Text("regex", regex).Json());
        return *this;
    }
    Step& NotValue(const std::string& path, const std::string& value)
    {
        fValues.Raw(path, JsonObject().Text("not", value).Json());
        return *this;
    }
    // Dialog id "0" and message number 1 (true), or a dialog of the bank.
    Step& NewDialog(bool isNew = true)
    {
        fExpect.Flag("new_dialog", isNew);
        return *this;
    }
    Step& MessageNumber(int number)
    {
        fExpect.Number("message_number", number);
        return *this;
    }
    Step& DialogId(const std::string& id)
    {
        fExpect.Text("dialog_id", id);
        return *this;
    }
    Step& HBCIVersion(int version)
    {
        fExpect.Text("hbci_version", std::to_string(version));
        return *this;
    }
    Step& Encrypted(bool encrypted)
    {
        fExpect.Flag("encrypted", encrypted);
        return *this;
    }
    Step& Signatures(int count)
    {
        fExpect.Number("signatures", count);
        return *this;
    }
    Step& OnNewConnection()
    {
        fExpect.Text("connection", "new");
        return *this;
    }
    Step& OnSameConnection()
    {
        fExpect.Text("connection", "same");
        return *this;
    }
    Step& ContentType(const std::string& type)
    {
        fExpect.Text("content_type", type);
        return *this;
    }
    Step& Base64Body(bool base64)
    {
        fExpect.Flag("base64", base64);
        return *this;
    }

    // The answer: a recorded message of ../shared/data/fints, segments
    // given here, return codes added; the bank fills in what belongs to the
    // dialog. Without any of them: HIRMG 0010 and HIRMS 0020 per segment.
    Step& AnswerFile(const std::string& recordedName)
    {
        fAnswer.Text("file", recordedName);
        return *this;
    }
    // One segment, e.g. "HISYN:5:4:HKSYN+SYSTEMID01"; a reference in the
    // head may name the request's segment by its code.
    Step& AnswerSegment(const std::string& text)
    {
        fSegments.push_back(text);
        return *this;
    }
    Step& AddReturnCode(const ReturnCode& code)
    {
        JsonObject c;
        c.Text("code", code.code);
        if (!code.segment.empty())
            c.Text("segment", code.segment);
        if (!code.element.empty())
            c.Text("element", code.element);
        if (code.text)
            c.Text("text", *code.text);
        if (!code.params.empty())
            c.Raw("params", JsonTextList(code.params));
        fCodes.push_back(c.Json());
        return *this;
    }
    Step& AddReturnCode(const std::string& code, const std::string& segment = "",
                        const std::vector<std::string>& params = {})
    {
        return AddReturnCode(ReturnCode{code, segment, params, std::nullopt, ""});
    }
    // 3040 on `segment` with the continuation point as its parameter.
    Step& Continuation(const std::string& segment, const std::string& point)
    {
        return AddReturnCode("3040", segment, {point});
    }
    Step& ReplaceReturnCodes()
    {
        fAnswer.Flag("replace_codes", true);
        return *this;
    }
    // The id the bank gives the dialog this request opens.
    Step& GiveDialogId(const std::string& id)
    {
        fAnswer.Text("dialog_id", id);
        return *this;
    }
    Step& AnswerEncrypted(bool encrypted)
    {
        fAnswer.Flag("encrypt", encrypted);
        return *this;
    }
    // No HIRMG 0010 added to an answer that lacks one.
    Step& WithoutHIRMG()
    {
        fAnswer.Flag("without_hirmg", true);
        return *this;
    }
    // The answer goes between a signature head and end of the bank.
    Step& SignAnswer()
    {
        fAnswer.Flag("sign", true);
        return *this;
    }
    Step& KeepSignature()
    {
        fAnswer.Flag("keep_signature", true);
        return *this;
    }
    // Bytes sent as they stand, nothing filled in.
    Step& RawAnswer(const std::string& bytes)
    {
        fAnswer.Text("raw", bytes);
        return *this;
    }

    // Faults. Before reading: the connection is reset as the request
    // arrives, unread, and the step waits for the request again.
    Step& DropBeforeRead() { return Drop("before_read"); }
    Step& DropAfterRead() { return Drop("after_read"); }
    Step& DropWithinAnswer(int afterBytes = -1)
    {
        if (afterBytes >= 0)
            fStep.Number("drop_at", afterBytes);
        return Drop("within_answer");
    }
    // Whether the bank counts the message as processed (its number is then
    // the dialog's last one).
    Step& Processed(bool processed)
    {
        fStep.Flag("processed", processed);
        return *this;
    }
    // The request is read and never answered; the bank closes the
    // connection when the client does (a cancel during a receive).
    Step& HoldAnswer()
    {
        fStep.Flag("hold", true);
        return *this;
    }
    Step& CloseAfterAnswer()
    {
        fStep.Flag("close_after_answer", true);
        return *this;
    }
    // The connection is reset right after the answer, so the client's next
    // write fails before any byte of it goes out.
    Step& ResetAfterAnswer()
    {
        fStep.Flag("reset_after_answer", true);
        return *this;
    }
    // The answer declares this Content-Length, sends its own body and closes.
    Step& DeclaredContentLength(int64_t length)
    {
        fHTTP.Number("content_length", length);
        return *this;
    }
    Step& HTTPStatus(int status, const std::string& body = "")
    {
        fHTTP.Number("status", status);
        if (!body.empty())
            fHTTP.Text("body", body);
        return *this;
    }
    Step& Chunked(int chunkSize = 64)
    {
        fHTTP.Number("chunked", chunkSize);
        return *this;
    }
    Step& Continue100()
    {
        fHTTP.Flag("continue", true);
        return *this;
    }
    Step& ConnectionClose()
    {
        fHTTP.Flag("close", true);
        return *this;
    }
    Step& WithoutBase64Header()
    {
        fHTTP.Flag("base64_header", false);
        return *this;
    }

    std::string Json() const
    {
        JsonObject step = fStep;
        JsonObject expect = fExpect;
        if (!fValues.Empty())
            expect.Raw("values", fValues.Json());
        if (!expect.Empty())
            step.Raw("expect", expect.Json());
        JsonObject answer = fAnswer;
        if (!fSegments.empty())
            answer.Raw("segments", JsonTextList(fSegments));
        if (!fCodes.empty()) {
            std::string list = "[";
            for (std::size_t i = 0; i < fCodes.size(); ++i)
                list += (i ? "," : "") + fCodes[i];
            answer.Raw("codes", list + "]");
        }
        if (!answer.Empty())
            step.Raw("answer", answer.Json());
        if (!fHTTP.Empty())
            step.Raw("http", fHTTP.Json());
        return step.Json();
    }

private:
    Step& Drop(const std::string& mode)
    {
        fStep.Text("drop", mode);
        return *this;
    }

    JsonObject fStep, fExpect, fValues, fAnswer, fHTTP;
    std::vector<std::string> fSegments;
    std::vector<std::string> fCodes;
};

class Script {
public:
    explicit Script(Transport transport) : fTransport(transport) {}
    // The next step; references stay valid while the script lives.
    Step& Add(const std::string& name) { return fSteps.emplace_back(name); }
    // An anonymous dialog initialisation with the values the kernel fixes:
    // customer id "9999999999", customer system id "0", status 0, language 1.
    Step& AddAnonymousInit(const std::string& name, const std::string& bankCode)
    {
        return Add(name)
            .Segments({"HKIDN", "HKVVB"})
            .NewDialog()
            .Value("HKIDN:1:1", "280")
            .Value("HKIDN:1:2", bankCode)
            .Value("HKIDN:2", "9999999999")
            .Value("HKIDN:3", "0")
            .Value("HKIDN:4", "0")
            .Value("HKVVB:3", "1");
    }
    // A dialog initialisation with HKSYN in `mode` (0 system id, 1 message
    // number, 2 signature id); the caller adds the HISYN of the answer.
    Step& AddSynchronisation(const std::string& name, int mode)
    {
        return Add(name).Segments({"HKIDN", "HKVVB", "HKSYN"}).NewDialog().Value("HKSYN:1", std::to_string(mode));
    }
    // HKEND as message `number` of the running dialog (the bank checks that
    // HKEND names the dialog of its head).
    Step& AddDialogEnd(const std::string& name, int number)
    {
        return Add(name).Segments({"HKEND"}).NewDialog(false).MessageNumber(number);
    }
    Transport GetTransport() const { return fTransport; }
    std::string Json() const
    {
        static const char* const kNames[] = {"tcp", "https", "http"};
        std::string steps = "[";
        for (std::size_t i = 0; i < fSteps.size(); ++i)
            steps += (i ? ",\n" : "\n") + fSteps[i].Json();
        JsonObject script;
        script.Text("transport", kNames[static_cast<int>(fTransport)]).Raw("steps", steps + "\n]");
        if (!fRDH.Empty())
            script.Raw("rdh", fRDH.Json());
        return script.Json() + "\n";
    }

    // The bank's real RDH side (testbank.py's "rdh"): its key pairs and the
    // customers' public keys (numbers as hex texts) by key name
    // ("280:bank:user:S:number:version").
    // `derHex`: the hex of the key pair's DER PKCS #8 (or PKCS #1) private key.
    Script& BankKey(char kind, const std::string& derHex)
    {
        fBankKeys.Raw(std::string(1, kind), JsonObject().Text("der", derHex).Json());
        return UpdateRDH();
    }
    Script& CustomerKey(const std::string& name, const std::string& modulusHex, const std::string& exponentHex)
    {
        fCustomerKeys += (fCustomerKeys.empty() ? "" : ",") +
                         JsonObject().Text("name", name).Text("modulus", "0x" + modulusHex)
                             .Text("exponent", "0x" + exponentHex).Json();
        return UpdateRDH();
    }
    // The same with the numbers as decimal texts (as key listings give
    // them); a bank key with its private exponent.
    Script& BankKeyNumbers(char kind, const std::string& modulus, const std::string& exponent,
                           const std::string& privateExponent)
    {
        fBankKeys.Raw(std::string(1, kind), JsonObject()
                                                 .Text("modulus", modulus)
                                                 .Text("exponent", exponent)
                                                 .Text("private", privateExponent)
                                                 .Json());
        return UpdateRDH();
    }
    Script& CustomerKeyNumbers(const std::string& name, const std::string& modulus, const std::string& exponent)
    {
        fCustomerKeys += (fCustomerKeys.empty() ? "" : ",") +
                         JsonObject().Text("name", name).Text("modulus", modulus).Text("exponent", exponent).Json();
        return UpdateRDH();
    }
    // "report" (a deviation) or "reject" (answered with 9340).
    Script& BadSignature(const std::string& handling)
    {
        fBadSignature = handling;
        return UpdateRDH();
    }

private:
    Script& UpdateRDH()
    {
        fRDH = JsonObject();
        fRDH.Raw("bank", fBankKeys.Json()).Raw("customer", "[" + fCustomerKeys + "]");
        if (!fBadSignature.empty())
            fRDH.Text("bad_signature", fBadSignature);
        return *this;
    }

    Transport fTransport;
    std::deque<Step> fSteps;
    JsonObject fBankKeys;
    std::string fCustomerKeys;
    std::string fBadSignature;
    JsonObject fRDH;
};

// One entry of the bank's record: the HTTP head of a request ("HTTP"), a
// request ("MESSAGE", the HBCI bytes after Base64), an answer ("ANSWER",
// before Base64) or what the bank did ("EVENT"); `step` is -1 outside the
// script.
struct RecordedEvent {
    std::string kind;
    int connection = 0;
    int step = -1;
    std::string bytes;
};

// Parses the record file; a damaged record ends the list.
inline std::vector<RecordedEvent> ParseRecord(const std::string& text)
{
    std::vector<RecordedEvent> events;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos)
            break;
        RecordedEvent event;
        char kind[16] = {};
        long size = -1;
        if (std::sscanf(text.substr(at, lineEnd - at).c_str(), "%15s %d %d %ld", kind, &event.connection, &event.step,
                        &size) != 4 ||
            size < 0 || lineEnd + 1 + static_cast<std::size_t>(size) > text.size())
            break;
        event.kind = kind;
        event.bytes = text.substr(lineEnd + 1, static_cast<std::size_t>(size));
        events.push_back(std::move(event));
        at = lineEnd + 1 + static_cast<std::size_t>(size) + 1;
    }
    return events;
}

// The bank, running from construction until Finish (or destruction).
class HBCITestBank {
public:
    // A port of 0 is one the system chooses; another is the port of an
    // earlier bank whose address a client kept.
    explicit HBCITestBank(const Script& script, int port = 0) { Start(script.Json(), script.GetTransport(), port); }
    // A script file, e.g. under tests/data/testbank/.
    HBCITestBank(const std::filesystem::path& scriptFile, Transport transport)
    {
        Start(loopback::ReadWholeFile(scriptFile.string()), transport);
    }
    ~HBCITestBank()
    {
        if (!fFinished)
            ExpectNoDeviation();
    }
    HBCITestBank(const HBCITestBank&) = delete;
    HBCITestBank& operator=(const HBCITestBank&) = delete;

    // The recorded messages the answers are seeded from (absent in some
    // checkouts: tests that answer with recorded files skip without them).
    static std::string RecordedDataFolder() { return std::string(ZENTAVO_SHARED_DATA_DIR) + "/fints"; }
    static bool HaveRecordedData() { return std::filesystem::exists(RecordedDataFolder() + "/index.tsv"); }
    static std::string Program() { return std::string(ZENTAVO_TEST_DATA_DIR) + "/../testbank/testbank.py"; }

    bool Running() const { return fServer != nullptr && fServer->Port() > 0; }
    int Port() const { return fServer != nullptr ? fServer->Port() : 0; }
    std::string Host() const { return "127.0.0.1"; }
    // "https://127.0.0.1:<port>/" (or http://) for HTTP banks, "127.0.0.1:<port>" for TCP.
    std::string URL() const
    {
        const std::string hostPort = Host() + ":" + std::to_string(Port());
        switch (fTransport) {
        case Transport::kHTTPS:
            return "https://" + hostPort + "/";
        case Transport::kHTTP:
            return "http://" + hostPort + "/";
        case Transport::kTCP:
            break;
        }
        return hostPort;
    }

    // Stops the bank and answers its deviations from the script, steps
    // left over included. A bank that did not end its report is one more.
    std::vector<std::string> Finish()
    {
        if (!fFinished) {
            fFinished = true;
            if (fServer != nullptr)
                fServer->Stop();
            fDeviations.clear();
            const std::string report = loopback::ReadWholeFile(fFolder.File("report.txt"));
            bool ended = false;
            std::size_t at = 0;
            while (at < report.size()) {
                std::size_t end = report.find('\n', at);
                if (end == std::string::npos)
                    end = report.size();
                const std::string line = report.substr(at, end - at);
                if (line == "END")
                    ended = true;
                else if (!line.empty())
                    fDeviations.push_back(line);
                at = end + 1;
            }
            if (!ended)
                fDeviations.push_back("the test bank did not finish its report (it did not start or crashed)");
        }
        return fDeviations;
    }
    // Finish, with each deviation a test failure.
    void ExpectNoDeviation()
    {
        for (const std::string& deviation : Finish())
            ADD_FAILURE() << "test bank: " << deviation;
    }

    std::vector<RecordedEvent> Events() const
    {
        return ParseRecord(loopback::ReadWholeFile(fFolder.File("record.bin")));
    }
    // The requests as received (HBCI bytes), in order.
    std::vector<std::string> Requests() const { return EventBytes("MESSAGE"); }
    // The answers as sent (HBCI bytes before Base64), in order.
    std::vector<std::string> Answers() const { return EventBytes("ANSWER"); }

private:
    void Start(const std::string& scriptJson, Transport transport, int port = 0)
    {
        fTransport = transport;
        const std::string scriptPath = fFolder.File("script.json");
        testfiles::WriteFile(scriptPath, testfiles::Bytes(scriptJson.begin(), scriptJson.end()));
        std::vector<std::string> args = {"/usr/bin/python3", Program(),   scriptPath,
                                         "--record",         fFolder.File("record.bin"), "--report",
                                         fFolder.File("report.txt"), "--data", RecordedDataFolder()};
        if (transport == Transport::kHTTPS) {
            const loopback::Chains& chains = loopback::Chains::Get();
            args.insert(args.end(), {"--cert", chains.Crt("good"), "--key", chains.Key("good")});
        }
        if (port != 0)
            args.insert(args.end(), {"--port", std::to_string(port)});
        fServer = std::make_unique<loopback::ChildServer>(args, "PORT ");
    }
    std::vector<std::string> EventBytes(const std::string& kind) const
    {
        std::vector<std::string> out;
        for (const RecordedEvent& event : Events())
            if (event.kind == kind)
                out.push_back(event.bytes);
        return out;
    }

    testfiles::TempFolder fFolder;
    Transport fTransport = Transport::kTCP;
    std::unique_ptr<loopback::ChildServer> fServer;
    bool fFinished = false;
    std::vector<std::string> fDeviations;
};

} // namespace testbank

namespace testbank {

// One order alone in a dialog of its own: init, the order (the caller adds
// what it expects and answers), end; a refused order answers 9050 and 9210.
inline Step& AddSingleOrderDialog(Script& script, const std::string& code, bool executed = true)
{
    script.Add("dialog init").NewDialog().GiveDialogId("ADMIN");
    Step& order = script.Add(code).Segments({code}).NewDialog(false).MessageNumber(2);
    if (!executed)
        order.ReplaceReturnCodes().AddReturnCode("9050").AddReturnCode("9210", code);
    script.AddDialogEnd("dialog end", 3);
    return order;
}

} // namespace testbank
