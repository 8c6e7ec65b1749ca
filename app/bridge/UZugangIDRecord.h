// The identifiers the kernel asks the program to keep per bank access: the
// customer system id and the signature id, in the records of data file 48
// as the model lays them out (UZugangIDSpeicher.h). The bridge reads and
// writes them through the accessors below and the file interface, so that
// its tests can keep the records in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UZugangIDSpeicher.h"

struct ZugangIDRecord {
    uint8_t bytes[kZugangIDSatzLaenge] = {};

    int32_t Land() const;
    void SetLand(int32_t country);
    int32_t BLZ() const;
    void SetBLZ(int32_t bankCode);
    std::string Benutzerkennung() const;
    void SetBenutzerkennung(std::string_view userID);
    std::string KundenSystemID() const;
    void SetKundenSystemID(std::string_view id);
    std::string SignaturID() const;
    void SetSignaturID(std::string_view id);
};

// Where the records are kept: file 48 of the current database in the
// program. Each operation answers 0, 100 when no record matches the key
// prefix, or the store's failure code.
class ZugangIDFile {
public:
    virtual ~ZugangIDFile() = default;
    // Reads the first record whose first `keyLength` key bytes equal the
    // record's into it.
    virtual int32_t Read(ZugangIDRecord& record, int32_t keyLength) = 0;
    virtual int32_t Add(const ZugangIDRecord& record) = 0;
    // Rewrites the first record whose first `keyLength` key bytes match.
    virtual int32_t Rewrite(const ZugangIDRecord& record, int32_t keyLength) = 0;
    // Every record whose first `keyLength` key bytes equal the key's, in
    // key order (none found is no failure).
    virtual int32_t ReadMatching(const ZugangIDRecord& key, int32_t keyLength, std::vector<ZugangIDRecord>& found) = 0;
    // Puts `record` in place of the record whose whole key equals `old`'s.
    virtual int32_t Replace(const ZugangIDRecord& old, const ZugangIDRecord& record) = 0;
};

// File 48 of gCurrentDatabase.
ZugangIDFile& DatabaseZugangIDFile();
// Installs the file the output handler uses (null: the database's) and
// answers the one before.
ZugangIDFile* SetZugangIDFile(ZugangIDFile* file);
ZugangIDFile& GetZugangIDFile();
