// A dialog connection without network for tests of the job's dialog loop: a
// scripted bank that takes each written message, answers it from a list of
// steps built from the request (dialog id, message number and segment
// numbers filled in), and can fail the connect, a send before or after
// writing or a receive.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "CException_AC.h"
#include "CHBCIDialog.h"
#include "CHBCIJob.h"
#include "HBCISecByteBlockStream.h"
#include "UHBCIAntwortNachricht.h"
#include "UHBCINachricht.h"

namespace scripted_bank {

// The segments of a wire message ("CODE:number:version..." each), split
// honouring escapes and binary data.
inline std::vector<std::string> Segments(const std::string& wire)
{
    std::vector<std::string> out;
    std::string current;
    for (size_t i = 0; i < wire.size(); ++i) {
        const char c = wire[i];
        if (c == '?' && i + 1 < wire.size()) {
            current += c;
            current += wire[++i];
            continue;
        }
        if (c == '@') {
            const size_t close = wire.find('@', i + 1);
            if (close != std::string::npos) {
                const size_t length = std::stoul(wire.substr(i + 1, close - i - 1));
                current += wire.substr(i, close - i + 1 + length);
                i = close + length;
                continue;
            }
        }
        current += c;
        if (c == '\'') {
            out.push_back(current);
            current.clear();
        }
    }
    return out;
}

inline std::string CodeOf(const std::string& segment)
{
    return segment.substr(0, segment.find(':'));
}

inline std::vector<std::string> Codes(const std::string& wire)
{
    std::vector<std::string> codes;
    for (const std::string& s : Segments(wire))
        codes.push_back(CodeOf(s));
    return codes;
}

// Data element `n` (0: the head) of a segment, group elements kept.
inline std::string ElementOf(const std::string& segment, size_t n)
{
    size_t start = 0;
    for (size_t k = 0; k < n; ++k) {
        start = segment.find('+', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    const size_t end = segment.find_first_of("+'", start);
    return segment.substr(start, end - start);
}

inline std::string DialogIdOf(const std::string& wire)
{
    return ElementOf(Segments(wire).front(), 3);
}

inline int MessageNumberOf(const std::string& wire)
{
    return std::stoi(ElementOf(Segments(wire).front(), 4));
}

// Number of the first segment with that code in the request; 0 when none.
inline int SegmentNumberOf(const std::string& wire, const std::string& code)
{
    for (const std::string& s : Segments(wire)) {
        if (CodeOf(s) == code)
            return std::stoi(s.substr(s.find(':') + 1));
    }
    return 0;
}

// The bank's answer to `request`: head with `dialogID` and the request's
// number as reference, then `body` (segments with "#" in place of their
// numbers, counted from 2), then the end.
inline std::string Answer(const std::string& request, const std::string& dialogID, const std::string& body,
                          int hbciVersion = 300)
{
    std::string numbered;
    int number = 2;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '#') {
            numbered += std::to_string(number++);
            continue;
        }
        numbered += body[i];
    }
    const std::string requestDialog = DialogIdOf(request);
    const int requestNumber = MessageNumberOf(request);
    const std::string end = "HNHBS:" + std::to_string(number) + ":1+" + std::to_string(requestNumber) + "'";
    auto head = [&](size_t size) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%012zu", size);
        return std::string("HNHBK:1:3+") + digits + "+" + std::to_string(hbciVersion) + "+" + dialogID + "+" +
               std::to_string(requestNumber) + "+" + requestDialog + ":" + std::to_string(requestNumber) + "'";
    };
    const size_t size = head(0).size() + numbered.size() + end.size();
    return head(size) + numbered + end;
}

// An answer that accepts every segment of the request.
inline std::string Accepted(const std::string& request, const std::string& dialogID,
                            const std::string& extra = std::string(), int hbciVersion = 300)
{
    std::string body = "HIRMG:#:2+0010::Nachricht entgegengenommen.'";
    for (const std::string& s : Segments(request)) {
        const std::string code = CodeOf(s);
        if (code == "HNHBK" || code == "HNHBS" || code == "HNSHK" || code == "HNSHA")
            continue;
        body += "HIRMS:#:2:" + s.substr(s.find(':') + 1, s.find(':', s.find(':') + 1) - s.find(':') - 1) +
                "+0020::Auftrag ausgefuehrt.'";
    }
    return Answer(request, dialogID, body + extra, hbciVersion);
}

struct Step {
    // The answer to the request; empty: nothing to read (the receive fails
    // with 301).
    std::function<std::string(const std::string& request)> answer;
    int32_t sendFailure = 0;      // thrown by the send
    bool failAfterWriting = false; // the message was written before the send fails
    int32_t receiveFailure = 0;   // thrown by the receive
};

// A job whose messages go out unsigned and in the clear, so that the bank's
// answers can be written by hand.
class LoopJob : public CHBCIAuftragsJob {
public:
    explicit LoopJob(int32_t version) : CHBCIAuftragsJob(version, CStr255_AC("bank.test")) {}
    bool MustSign(const CHBCINachricht&) const override { return false; }
    bool MustEncrypt(const CHBCINachricht&) const override { return false; }
    CHBCINachricht* NewDialogInitNachricht() override
    {
        return withoutInit ? nullptr : CHBCIAuftragsJob::NewDialogInitNachricht();
    }
    bool withoutInit = false;
};

class ScriptedDialog : public CHBCIDialog {
public:
    explicit ScriptedDialog(CHBCIJob* job) : CHBCIDialog(job) {}

    void Connect() override
    {
        ThrowIfCancelled();
        ++connects;
        if (connectFailure != 0)
            ThrowACError(connectFailure);
        connected = true;
    }
    void Disconnect() override
    {
        ++disconnects;
        connected = false;
    }
    void SendNachricht(CHBCINachricht& message) override
    {
        ThrowIfCancelled();
        if (!connected)
            Connect();
        current = steps.empty() ? Step{} : steps.front();
        if (!steps.empty())
            steps.pop_front();
        if (current.sendFailure != 0 && !current.failAfterWriting)
            ThrowACError(current.sendFailure);
        TempHBCISecByteBlockStream out(0, 1024);
        message.WriteMessage(out);
        const unsigned char* bytes = out.GetBuffer();
        sent.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(out.GetSize()));
        if (current.sendFailure != 0)
            ThrowACError(current.sendFailure);
    }
    void ReceiveNachricht(CHBCIAntwortNachricht& answer) override
    {
        ThrowIfCancelled();
        if (current.receiveFailure != 0)
            ThrowACError(current.receiveFailure);
        if (!current.answer)
            ThrowACError(301);
        const std::string wire = current.answer(sent.back());
        TempHBCISecByteBlockStream in(wire.data(), static_cast<int32_t>(wire.size()), 1024);
        answer.Read(in);
    }
    CStr255_AC GetConnectionString() const override { return CStr255_AC("bank.test"); }

    std::deque<Step> steps;
    std::vector<std::string> sent;
    // Thrown by every connect (a refused connection, a refused certificate).
    int32_t connectFailure = 0;
    int connects = 0;
    int disconnects = 0;
    bool connected = false;

private:
    Step current;
};

} // namespace scripted_bank
