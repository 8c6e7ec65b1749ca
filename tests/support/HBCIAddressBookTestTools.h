// Address-book files of bank servers for the tests: written the way the
// application's are made, one item per payload, each payload holding
// complete ISKOM segments in wire form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CFile_AC.h"
#include "CHBCIInternFileList.h"
#include "CHBCIInternKommunikationsElementList.h"
#include "HBCISecByteBlock.h"

namespace addressbook_test {

class AddressBookWriter {
public:
    struct Record {
        std::string payload;
        int32_t version = kHBCIKommunikationsItemVersion;
    };

    explicit AddressBookWriter(const std::string& path) : fFile(path) {}

    const CFile_AC& GetFile() const { return fFile; }
    int32_t GetCount() const { return static_cast<int32_t>(records.size()); }
    void WriteItem(CHBCIInternFileListItem& item, int32_t index)
    {
        const Record& record = records.at(static_cast<size_t>(index - 1));
        item.SetVersion(record.version);
        item.SetPayload(new HBCISecByteBlock(reinterpret_cast<const unsigned char*>(record.payload.data()),
                                             static_cast<uint32_t>(record.payload.size())));
    }
    void ReadItem(CHBCIInternFileListItem&) {}

    void Save()
    {
        CHBCIInternFileList<AddressBookWriter> list(this, new CHBCIInternFileListItem(0, 0, nullptr),
                                                    kHBCIInternFileRecordKind);
        list.WriteItemList();
    }

    std::vector<Record> records;

private:
    CFile_AC fFile;
};

// A text value on the wire: ' + : ? @ are escaped with '?'.
inline std::string Escaped(const std::string& value)
{
    std::string wire;
    for (char c : value) {
        if (c == '\'' || c == '+' || c == ':' || c == '?' || c == '@')
            wire.push_back('?');
        wire.push_back(c);
    }
    return wire;
}

inline std::string Iskom(const std::string& bank, const std::string& tcp, const std::string& https,
                  const std::string& dataCentre, const std::string& country = "280")
{
    return "ISKOM:1:1+" + country + ":" + bank + "+" + Escaped(tcp) + "+" + Escaped(https) + "+" + dataCentre +
           "'";
}

} // namespace addressbook_test
