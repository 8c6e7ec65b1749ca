// The certificate white list: server certificates the user accepted for
// HTTPS bank connections, one entry per subject-name hash with up to six
// SHA-1 fingerprints, so that renewed certificates of a server are accepted
// one after the other.
//
// Two stores feed it: the white-list file in the kernel's shared-data
// folder (read once at kernel open, never written by the kernel) and the
// host's saved secure texts, where every accepted entry is kept under its
// hash (key = text 9004:9, name = the hash in decimal) as Base64 of a
// one-entry list file, and from where a missing entry is loaded on demand.
//
// Entry serialisation (HBCI syntax, '+' separated): hash (numeric, at most
// 10 digits) + flag (one digit) + 1 to 6 binary fingerprints (at most 1024
// bytes each, "@len@bytes", ':' between them). In the list file each entry
// is one record of version 100, encrypted with the installation's key
// material (CHBCIInternFileList).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CFile_AC.h"
#include "HBCISecByteBlock.h"
#include "TemplateList_AC.h"

inline constexpr int32_t kWhiteListItemVersion = 100;
inline constexpr int32_t kWhiteListMaxFingerprints = 6;

class CHBCIInternCertificateWhiteElement {
public:
    CHBCIInternCertificateWhiteElement(uint32_t hash, int32_t flag);
    virtual ~CHBCIInternCertificateWhiteElement();
    CHBCIInternCertificateWhiteElement(const CHBCIInternCertificateWhiteElement&) = delete;
    CHBCIInternCertificateWhiteElement& operator=(const CHBCIInternCertificateWhiteElement&) = delete;

    uint32_t GetHash() const { return fHash; }
    int32_t GetFlag() const { return fFlag; }
    TemplateAutoList_AC<HBCISecByteBlock>& GetFingerprints() { return fFingerprints; }
    const TemplateAutoList_AC<HBCISecByteBlock>& GetFingerprints() const { return fFingerprints; }
    // Appends a copy of the fingerprint.
    void AddFingerprint(const unsigned char* bytes, uint32_t length);
    bool HasFingerprint(const HBCISecByteBlock& fingerprint) const;

    // The serialisation above; throws -32001 with no or more than six
    // fingerprints.
    HBCISecByteBlock Serialize() const;
    // Parses a serialisation; throws -32003 for anything malformed. The
    // caller owns the element.
    static CHBCIInternCertificateWhiteElement* Deserialize(const HBCISecByteBlock& bytes);

private:
    uint32_t fHash;
    int32_t fFlag;
    TemplateAutoList_AC<HBCISecByteBlock> fFingerprints;
};

class CHBCIInternCertificateWhiteElementList : public TemplateAutoSortedList_AC<CHBCIInternCertificateWhiteElement> {
public:
    static CHBCIInternCertificateWhiteElementList& GetInstance();

    // The list file: the kernel's start names its shared-data folder, the
    // file in it is called by the text 9003:63.
    void SetSharedDataFolder(const std::string& folder);
    void SetFilePath(const std::string& path);
    const CFile_AC& GetFile() const { return fFile; }
    // Reads the list file into the list. A missing or empty file is an empty
    // start; an item that does not decrypt or decode is skipped; afterwards a
    // failure is shown once (alert 2 with its code and text 9000:32).
    void LoadFile();
    int32_t GetLastReadError() const { return fLastReadError; }

    // The entry of the hash; when there is none and `load` allows, the one
    // saved in the host's secure texts.
    CHBCIInternCertificateWhiteElement* Find(uint32_t hash, bool load);
    // Whether a fingerprint of `element` is one of its hash's entry.
    bool Contains(const CHBCIInternCertificateWhiteElement& element, bool load);
    // Takes ownership; an entry of the same hash is replaced, its
    // fingerprints kept behind the element's own up to six.
    void Merge(CHBCIInternCertificateWhiteElement* element);
    // Merge, then save the entry in the host's secure texts (failures are
    // ignored: the entry is known until the process ends).
    void AddAndSave(CHBCIInternCertificateWhiteElement* element);
    // Empties the list (tests and kernel close).
    void Clear();

    int16_t Compare(const CHBCIInternCertificateWhiteElement* a,
                    const CHBCIInternCertificateWhiteElement* b) const override;

    // The saved-text form of one entry (Base64 of a one-entry list file, at
    // most 255 characters; -32001 when it does not fit) and back (nothing
    // unless the text holds exactly one entry, of `hash`).
    static CSecureStr255_AC EncodeSavedText(const CHBCIInternCertificateWhiteElement& element);
    static std::unique_ptr<CHBCIInternCertificateWhiteElement> DecodeSavedText(const CStr255_AC& text, uint32_t hash);

private:
    CHBCIInternCertificateWhiteElementList() = default;
    CHBCIInternCertificateWhiteElement* LoadSavedElement(uint32_t hash);

    CFile_AC fFile;
    int32_t fLastReadError = 0;
};

// Reads entries from list-file bytes (records of other versions ignored).
// A record that does not decrypt or decode is skipped and its code put in
// `lastError`; whole-file damage is thrown. The caller owns the entries.
std::vector<std::unique_ptr<CHBCIInternCertificateWhiteElement>> ReadWhiteListRecords(const HBCISecByteBlock& bytes,
                                                                                      int32_t& lastError);
