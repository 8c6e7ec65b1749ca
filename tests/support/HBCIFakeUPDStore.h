// A user parameter data store in memory for the kernel's tests: entries by
// bank access, each with its version, usage, kept 3920 and TAN media; counts
// how often it was marked changed. Installs itself for its lifetime.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CHBCISegment.h"
#include "CHBCIUPDAllgemein.h"
#include "CHBCIUPDStore.h"
#include "MRefCountable_AC.h"

namespace answer_test {

// Keeps the entries in a map that tests may also fill and read directly. Construction registers
// the object as the current store and remembers the one it replaces; destruction puts that one
// back, so nested stores must go in reverse order of their creation. An entry has to exist,
// through AddElement or the test itself, before most of the changing calls: they look it up with
// at(), which throws std::out_of_range for an unknown access. The queries answer 0, null, false or
// an empty text instead.
class FakeUPDStore : public CHBCIUPDStore {
public:
    // The optional members keep "never set" apart from "set but empty". No method of the store
    // fills tanMedien, daten or text; a test puts them in through the map.
    struct Entry {
        int32_t updVersion = 0;
        int32_t updUsage = 0;
        std::optional<CHBCIUPDRueckmeldung> rueckmeldung3920;
        std::optional<std::vector<CHBCIUPDTANMedium>> tanMedien;
        std::string userID; // of the HIUPA
        std::vector<CRefCountingPtr_AC<CHBCISegment>> konten;
        bool markedChanged = false;
        std::optional<CHBCIUPDDaten> daten; // what the kernel's queries read
        std::string text;
    };
    using Key = std::tuple<int32_t, std::string, std::string, int32_t>;

    FakeUPDStore() : fPrevious(SetHBCIUPDStore(this)) {}
    ~FakeUPDStore() override { SetHBCIUPDStore(fPrevious); }
    FakeUPDStore(const FakeUPDStore&) = delete;
    FakeUPDStore& operator=(const FakeUPDStore&) = delete;

    // The HBCI version is part of the key, so one user at one bank has separate entries for two
    // versions. The texts are copied, so a key does not depend on the access it was made from.
    static Key KeyOf(const CHBCIUPDZugang& z)
    {
        return {z.countryCode, std::string(z.bankCode.View()), std::string(z.userID.View()), z.hbciVersion};
    }

    int32_t GetUPDVersion(int32_t countryCode, const CKreditinstitutsCode& bankCode, const CStr255_AC& userID,
                          int32_t hbciVersion) const override
    {
        const auto it = entries.find(KeyOf({countryCode, bankCode, userID, hbciVersion}));
        // 0 also comes back for an entry whose version is 0; HasElement tells the two cases apart.
        return it == entries.end() ? 0 : it->second.updVersion;
    }
    bool HasElement(const CHBCIUPDZugang& z) const override { return entries.count(KeyOf(z)) != 0; }
    void AddElement(const CHBCIUPDZugang& z, const CHBCIUPDAllgemein& hiupa) override
    {
        // The empty entry replaces an existing one, dropping its accounts, kept 3920, TAN media
        // and changed mark. It must be there before the next call, which throws without it.
        entries[KeyOf(z)] = Entry{};
        SetUPDAllgemein(z, hiupa);
    }
    void SetUPDAllgemein(const CHBCIUPDZugang& z, const CHBCIUPDAllgemein& hiupa) override
    {
        Entry& entry = entries.at(KeyOf(z));
        entry.updVersion = hiupa.fUPDVersion.GetValue();
        entry.updUsage = hiupa.fUPDVerwendung.GetValue();
        entry.userID = std::string(hiupa.fBenutzerkennung.GetValue().View());
    }
    // Answers what the test set: the comparison of accounts is the store's.
    int32_t CompareKonten(const CHBCIUPDZugang& z, std::span<CHBCISegment* const> konten, bool& changed) override
    {
        // The result is not needed: the lookup is there to throw when the access has no entry.
        entries.at(KeyOf(z));
        compared = static_cast<int>(konten.size());
        changed = compareChanged;
        return compareCount;
    }
    void ClearKonten(const CHBCIUPDZugang& z) override { entries.at(KeyOf(z)).konten.clear(); }
    void AddKonto(const CHBCIUPDZugang& z, CHBCISegment& konto) override
    {
        // Holds the caller's segment itself through a counting pointer, not a copy, so later
        // changes to it show up here.
        entries.at(KeyOf(z)).konten.emplace_back(&konto);
    }
    void MarkChanged(const CHBCIUPDZugang& z) override { entries.at(KeyOf(z)).markedChanged = true; }
    const CHBCIUPDRueckmeldung* GetRueckmeldung3920(const CHBCIUPDZugang& z) const override
    {
        const auto it = entries.find(KeyOf(z));
        if (it == entries.end() || !it->second.rueckmeldung3920)
            return nullptr;
        // Points into the map entry: adding other accesses leaves it valid, but removing or
        // re-adding this one does not.
        return &*it->second.rueckmeldung3920;
    }
    void SetRueckmeldung3920(const CHBCIUPDZugang& z, const CHBCIUPDRueckmeldung& rm) override
    {
        entries.at(KeyOf(z)).rueckmeldung3920 = rm;
    }
    // The caller gets the stored list itself and can edit it in place. Null means no list was set;
    // an empty list is answered as a valid pointer.
    std::vector<CHBCIUPDTANMedium>* FindUPD2SchrittTANMedien(const CHBCIUPDZugang& z) override
    {
        const auto it = entries.find(KeyOf(z));
        if (it == entries.end() || !it->second.tanMedien)
            return nullptr;
        return &*it->second.tanMedien;
    }
    void SetChanged() override { ++changed; }
    // The kernel's queries: the data a test set for an access.
    bool GetUPDDaten(const CHBCIUPDZugang& z, CHBCIUPDDaten& out) const override
    {
        const auto it = entries.find(KeyOf(z));
        // Without data, out is left as the caller passed it.
        if (it == entries.end() || !it->second.daten)
            return false;
        out = *it->second.daten;
        return true;
    }
    std::string GetUPDText(const CHBCIUPDZugang& z) const override
    {
        const auto it = entries.find(KeyOf(z));
        return it == entries.end() ? std::string() : it->second.text;
    }
    void RemoveElement(const CHBCIUPDZugang& z) override { entries.erase(KeyOf(z)); }
    void SetUPDVersion(const CHBCIUPDZugang& z, int32_t version) override
    {
        // Unlike SetUPDAllgemein, an unknown access is passed over without an exception or a new
        // entry.
        if (auto it = entries.find(KeyOf(z)); it != entries.end())
            it->second.updVersion = version;
    }

    std::map<Key, Entry> entries;
    // Counts SetChanged calls for the whole store; MarkChanged sets the flag of a single entry and
    // leaves this alone.
    int changed = 0;
    int32_t compareCount = 0;
    bool compareChanged = false;
    // -1 means no comparison has run, whereas 0 means one ran with an empty list.
    int compared = -1; // accounts handed to the last comparison

private:
    // Declared last, so the map and the counters are already built when the initializer registers
    // the store.
    CHBCIUPDStore* fPrevious;
};

} // namespace answer_test
