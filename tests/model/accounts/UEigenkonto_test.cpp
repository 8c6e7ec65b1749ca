// Own accounts in the store: both records of a fully filled account read
// back by an independent script from the stored bytes, the bank access per
// user, the record's edge cases, the running numbers, the balance cache,
// the failed account record that takes its access record back with it, and
// the lookups by id, name and bank code with account number.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "AccountTestSupport.h"
#include "PythonScripts.h"
#include "UEigenkonto.h"
#include "UNumbers.h"
#include "UZugangRecord.h"

namespace eigenkontotest {

using namespace accounttest;

// Reads both data files with Python's sqlite3 and struct modules, decodes
// every field by its own offset table and prints one line per difference
// from the expected values (a JSON file: "ekon" the account record's
// fields, "zugang" the access records' fields by user id).
constexpr const char* kRecordChecker = R"PY(
import json, sqlite3, struct, sys

path, expected_path, key_hex = sys.argv[1:4]
key = bytes.fromhex(key_hex)
expected = json.load(open(expected_path, encoding='utf-8'))
problems = []

def plain(img, off, n):
    raw = img[off:off + n + 1]
    if raw[n] != 0:
        problems.append('no zero byte after the text at %d' % off)
    return raw.split(b'\0', 1)[0].decode('mac_roman')

def scrambled(img, off, n):
    length = min(img[off] ^ key[0], n)
    return bytes(img[off + 1 + i] ^ key[1 + i] for i in range(length)).decode('mac_roman')

def number(img, off, fmt):
    return struct.unpack_from('<' + fmt, img, off)[0]

ACCOUNT = [
    ('id', 2, 'i'), ('Bezeichnung', 6, ('text', 31)), ('DatumsRegel', 38, 'h'), ('Eintragsarten', 40, 'i'),
    ('BLZ', 44, 'i'), ('Stripped', 48, ('text', 43)), ('One', 92, 'i'), ('Kontonummer', 96, ('scr', 43)),
    ('Inhaber', 140, ('scr', 55)), ('Zusatz', 196, ('scr', 35)), ('Strasse', 232, ('scr', 35)),
    ('Ort', 268, ('scr', 35)), ('TageB', 304, '5h'), ('TageW', 314, '5h'),
    ('DateiAnschrift', 324, ('scr', 131)), ('DateiAnsprechpartner', 456, ('scr', 21)),
    ('DateiTelefon', 478, ('scr', 21)), ('DateiReferenz', 500, 'd'), ('DateiZahlungsarten', 508, 'i'),
    ('DruckNummer', 512, 'd'), ('DruckZahlungsarten', 520, 'i'), ('Hoechstbetrag', 556, 'd'),
    ('Kanal3Zahlungsarten', 564, 'i'), ('StandDatum', 568, 'i'), ('VorgabeArt', 574, 'h'),
    ('VorgabeAuftragsart', 576, 'h'), ('Anzahlschwelle', 578, 'h'), ('LetzterAbruf', 580, 'i'),
    ('AbrufIntervall', 584, 'h'), ('StandNummer', 586, 'h'), ('Spalte42Wert', 588, 'h'),
    ('Waehrung', 590, 'i'), ('EuroDatum', 594, 'i'), ('HoechstbetragWaehrung', 598, 'i'),
    ('StandDatumAbruf', 602, 'i'), ('GlaeubigerID', 614, ('scr', 35)), ('BIC', 650, ('scr', 11)),
    ('Abrufart', 662, 'i'), ('OptionKAQL', 666, 'h'), ('Kreditlimit', 668, 'd'),
    ('KreditlimitWaehrung', 676, 'i'), ('Unterkontomerkmal', 680, ('scr', 31)),
    ('TagesnummerDatum', 712, 'i'), ('Tagesnummer', 716, 'h'), ('Filialnummer', 718, 'i'),
    ('OptionKBLS', 722, 'h'), ('IBAN', 724, ('scr', 43)), ('OptionPAUT', 768, 'h'), ('Wert696', 770, 'h'),
    ('ZusatztageSepaGutschrift', 772, 'h'), ('ZusatztageSepaLastschrift', 774, 'h'),
]
FLAGS = {
    572: {2: 'Reserviert701', 3: 'OptionKRED', 4: 'NegativFarbigAus', 5: 'OptionKSUMAus', 6: 'OptionKILSAus',
          7: 'OptionKWVOAus'},
    573: {1: 'OptionCGBT', 2: 'OptionKSVZ', 3: 'OptionKFVZ', 4: 'OptionKFKT', 5: 'OptionKMEM', 6: 'Schalter14',
          7: 'Schalter13'},
}
ACCOUNT_ZERO = [(0, 2), (524, 32), (606, 8), (776, 256)]
ACCESS = [
    ('account', 2, 'i'), ('user', 6, 'i'), ('ZugangAdresse', 10, ('scr', 255)),
    ('Benutzerkennung', 266, ('text', 255)), ('KundenID', 522, ('scr', 255)), ('Verfahren', 778, 'i'),
    ('Zugangsart', 782, 'i'), ('ZugangHoechstbetrag', 786, 'd'), ('ZugangHoechstbetragWaehrung', 794, 'i'),
    ('GeschaeftsvorfaelleLow', 798, 'I'), ('SammelAbAnzahl', 802, 'h'),
    ('DepotUnterkontomerkmal', 804, ('scr', 31)), ('GeschaeftsvorfaelleHigh', 836, 'I'),
    ('ZugangBLZ', 1060, 'i'), ('HBCIVersion', 1064, 'i'),
]
ACCESS_ZERO = [(0, 2), (840, 220)]

def decode(img, table):
    out = {}
    for name, off, kind in table:
        if isinstance(kind, tuple):
            out[name] = (plain if kind[0] == 'text' else scrambled)(img, off, kind[1])
        elif kind == '5h':
            out[name] = list(struct.unpack_from('<5h', img, off))
        else:
            out[name] = number(img, off, kind)
    return out

def compare(where, got, want):
    for name, value in want.items():
        if got.get(name) != value:
            problems.append('%s %s: got %r, want %r' % (where, name, got.get(name), value))

def zeros(where, img, spans):
    for off, n in spans:
        if any(img[off:off + n]):
            problems.append('%s: bytes %d..%d are not zero' % (where, off, off + n - 1))

db = sqlite3.connect(path)
accounts = [bytes(r[0]) for r in db.execute('SELECT image FROM [d:Eigenkonten]')]
access = [bytes(r[0]) for r in db.execute('SELECT image FROM [d:Bankzugaenge]')]
if len(accounts) != 1:
    problems.append('%d account records' % len(accounts))
else:
    img = accounts[0]
    if len(img) != 1032:
        problems.append('account record of %d bytes' % len(img))
    got = decode(img, ACCOUNT)
    for off, bits in FLAGS.items():
        for bit, name in bits.items():
            got[name] = bool(img[off] >> bit & 1)
    if img[572] & 3 or img[573] & 1:
        problems.append('unused flag bits set: %02x %02x' % (img[572], img[573]))
    compare('ekon', got, expected['ekon'])
    zeros('ekon', img, ACCOUNT_ZERO)
by_user = {}
for img in access:
    if len(img) != 1068:
        problems.append('access record of %d bytes' % len(img))
    got = decode(img, ACCESS)
    by_user[str(got['user'])] = got
    zeros('zugang %d' % got['user'], img, ACCESS_ZERO)
    if img[521]:
        problems.append('byte 521 of an access record is not zero')
if sorted(by_user) != sorted(expected['zugang']):
    problems.append('access records of users %s' % sorted(by_user))
for user, want in expected['zugang'].items():
    if user in by_user:
        compare('zugang ' + user, by_user[user], want)
sys.stdout.write(''.join(p + '\n' for p in problems))
)PY";

std::string Json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += {'\\', char(c)};
        else if (c == '\r')
            out += "\\r";
        else if (c == 0x9F)
            out += "\\u00fc"; // Mac Roman u umlaut
        else if (c == 0xA5)
            out += "\\u2022"; // Mac Roman bullet
        else
            out += char(c);
    }
    return out + "\"";
}

// Fixture for the tests on own accounts. An account from NewKonto or ReadKonto brings one use that
// the test must give back with ReleaseEntity before it reads the same id again, because the
// register hands out the live object as long as one exists. The tests start as user 1, which the
// access records they store show, and move to another user with SetUser.
class OwnAccounts : public AccountDatabaseTest {
public:
    // Gives an account that exists in memory but not yet in the store. PrepareNew already draws
    // its id, so GetID can be used before the first Save.
    TEigenkonto* NewKonto()
    {
        auto* konto = new TEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        return konto;
    }
    // One use for the caller; never the register's live object of another
    // test step, since every step releases its accounts.
    TEigenkonto* ReadKonto(int32_t id) { return GetEigenkontoByID(id); }
    // These two return one hex string per record over its full length, so comparing two results
    // compares every byte stored. Rows takes a table, an offset and a length, and the tests below
    // use it with narrower slices to look at single fields.
    std::vector<std::string> AccessRows() { return fDatabase->Rows("Bankzugaenge", 0, kZugangRecordLength); }
    std::vector<std::string> AccountRows() { return fDatabase->Rows("Eigenkonten", 0, kEigenkontoRecordLength); }
};

// User 1 stores an account with a distinct value in nearly every field, then user 2 reads it,
// changes the access and stores it again. The account record checked by the script is therefore
// the one written by the second save, which also shows that the fields survive a read and a write.
// The last part reads the account back as user 1.
TEST_F(OwnAccounts, BothRecordsOfAFullyFilledAccountHoldEveryFieldAtItsOffset)
{
    // The check of the stored bytes runs in Python, so without its sqlite3 module the test is
    // skipped as a whole instead of passing with half its checks.
    if (!PythonHasModule("sqlite3"))
        GTEST_SKIP() << "/usr/bin/python3 cannot import sqlite3";
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Girokonto Haushalt");
    konto->SetBLZ(37040044);
    // The number is stored twice: as typed, scrambled at offset 96, and at offset 48 without
    // separators and leading zeros, here "532013000".
    konto->SetKontonummer("00 532-013/000");
    konto->SetInhaber("Erika M\x9Fller");
    konto->SetZusatz("c/o Hausverwaltung");
    // The literal is split because a hex escape takes in as many hex digits as follow it. Written
    // in one piece, the "e" would become part of the escape. The byte 0xA7 is the sharp s in Mac
    // Roman.
    konto->SetStrasse("Hauptstra\xA7" "e 5");
    // The country prefix stays in the record, where the script expects "DE-50667 Köln", while
    // GetOrt leaves it out when the account is read back at the end.
    konto->SetOrt("DE-50667 K\x9Aln");
    konto->fDatumsRegel = 2;
    konto->fEintragsarten = 0x5B;
    konto->fTageB = {1, 2, 3, 4, 5};
    // A negative value, a zero and one above 255 show that the entries are kept as signed 16-bit
    // numbers.
    konto->fTageW = {-1, 0, 7, 8, 300};
    konto->fZusatztageSepaGutschrift = 3;
    konto->fZusatztageSepaLastschrift = 4;
    konto->fDateiAnschrift = "Erika\rHauptstrasse 5\rKoeln";
    konto->fDateiAnsprechpartner = "Frau M";
    konto->fDateiTelefon = "0221 123456";
    konto->fDateiReferenz = 4711;
    konto->fDateiZahlungsarten = 0x2A;
    // This value does not fit into 32 bits, so it comes back intact only if the field is kept as a
    // double.
    konto->fDruckNummer = 1234567890123.0;
    konto->fDruckZahlungsarten = 6;
    konto->fHoechstbetrag = 250000.5;
    konto->fSchalter13 = true;
    konto->fSchalter14 = false;
    konto->fAbrufart = -3;
    // Written to the record but not taken from it on reading. The first save stores 77, and the
    // save by user 2 replaces it with 0.
    konto->fKanal3Zahlungsarten = 77;
    // Dates are packed as year * 65536 + month * 256 + day. 15 December 2026 is 132775936 + 3072 +
    // 15 = 132779023, the number in the expected JSON.
    konto->fStandDatum = 2026 * 65536 + 12 * 256 + 15;
    konto->fStandDatumAbruf = 2026 * 65536 + 12 * 256 + 14;
    konto->fVorgabeArt = 3;
    konto->fVorgabeAuftragsart = 9;
    konto->fAnzahlschwelle = 12;
    konto->fLetzterAbruf = 2026 * 65536 + 11 * 256 + 30;
    konto->fAbrufIntervall = 7;
    konto->fStandNummer = 42;
    konto->fSpalte42Wert = 17;
    konto->fWaehrung = kWaehrungDEM;
    konto->fEuroDatum = 2002 * 65536 + 1 * 256 + 1;
    // Currency codes are three ASCII letters in the upper bytes with a zero byte below them: 0x55,
    // 0x53, 0x44, 0x00 is 1431520256 in the expected JSON.
    konto->fHoechstbetragWaehrung = 0x55534400; // USD
    konto->fUnterkontomerkmal = "01";
    konto->fOptionKAQL = 5;
    konto->fKreditlimit = -150000;
    konto->fKreditlimitWaehrung = kWaehrungEUR;
    konto->fTagesnummer = 12;
    konto->fTagesnummerDatum = 2026 * 65536 + 12 * 256 + 1;
    konto->fFilialnummer = 37050198;
    konto->fOptionKBLS = 51;
    konto->fIBAN = "DE89370400440532013000";
    konto->fBIC = "COBADEFFXXX";
    konto->fOptionCGBT = true;
    konto->fOptionPAUT = 4;
    konto->fOptionKWVOAus = false;
    konto->fWert696 = -9;
    konto->fOptionKSUMAus = true;
    konto->fOptionKILSAus = false;
    konto->fOptionKRED = true;
    konto->fReserviert701 = true;
    konto->fOptionKFVZ = false;
    konto->fOptionKSVZ = true;
    konto->fOptionKFKT = true;
    konto->fOptionKMEM = false;
    konto->fNegativFarbigAus = true;
    konto->fGlaeubigerID = "DE98ZZZ09999999999";
    konto->fZugangAdresse = "https://banking.example/fints";
    konto->fBenutzerkennung = "erika01";
    konto->fKundenID = "K-1";
    konto->fVerfahren = 921;
    konto->fZugangsart = kKernelZugangsart;
    // The 64 bits are stored in two halves that do not lie next to each other: the low one,
    // 0x80000002 or 2147483650, at offset 798 and the high one, 0x1F or 31, at 836. With bit 31
    // set, a low half widened as a signed number would spoil the high half on reading, which the
    // check at the end of the test would show.
    konto->fGeschaeftsvorfaelle = 0x0000001F80000002ull;
    konto->fZugangHoechstbetrag = 500000;
    konto->fZugangHoechstbetragWaehrung = kWaehrungEUR;
    konto->fSammelAbAnzahl = 5;
    konto->fHBCIVersion = 300;
    konto->fZugangBLZ = 37040044;
    konto->fDepotUnterkontomerkmal = "D1";
    // One Save writes both the account record and the access record of the current user.
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    ASSERT_NE(id, 0);
    // The use must be given back before the user changes. Otherwise the next read would get this
    // same object, still carrying the access of user 1, and not one built from the records.
    ReleaseEntity(konto);
    // This has to be checked now, since the save by user 2 below overwrites these four bytes with
    // 0.
    EXPECT_EQ(fDatabase->Rows("Eigenkonten", 564, 4), std::vector<std::string>{Hex32(77)});

    // The second user reads the account with the default access and
    // stores an access of their own; the channel-3 set, never read back,
    // goes back as 0.
    SetUser(2);
    TEigenkonto* second = ReadKonto(id);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetBezeichnung(), "Girokonto Haushalt");
    EXPECT_EQ(second->GetBenutzerkennung(), "");
    // Five access fields are set for user 2. The others keep the defaults, which the expected JSON
    // lists for this user: -1 for SammelAbAnzahl, EUR as the currency of the limit and a bullet as
    // DepotUnterkontomerkmal.
    second->fBenutzerkennung = "hans";
    second->fZugangAdresse = "hbci.example";
    second->fVerfahren = -2;
    second->fGeschaeftsvorfaelle = 2;
    second->fHBCIVersion = 220;
    second->Save(nullptr, 0);
    ReleaseEntity(second);

    const std::string expected = R"({"ekon": {"id": )" + std::to_string(id) + R"(,
      "Bezeichnung": "Girokonto Haushalt", "DatumsRegel": 2, "Eintragsarten": 91, "BLZ": 37040044,
      "Stripped": "532013000", "One": 1, "Kontonummer": "00 532-013/000", "Inhaber": )" +
                                 Json("Erika M\x9Fller") + R"(, "Zusatz": "c/o Hausverwaltung",
      "Strasse": "Hauptstraße 5", "Ort": "DE-50667 Köln", "TageB": [1, 2, 3, 4, 5], "TageW": [-1, 0, 7, 8, 300],
      "DateiAnschrift": "Erika\rHauptstrasse 5\rKoeln", "DateiAnsprechpartner": "Frau M",
      "DateiTelefon": "0221 123456", "DateiReferenz": 4711.0, "DateiZahlungsarten": 42,
      "DruckNummer": 1234567890123.0, "DruckZahlungsarten": 6, "Hoechstbetrag": 250000.5,
      "Kanal3Zahlungsarten": 0, "StandDatum": 132779023, "VorgabeArt": 3, "VorgabeAuftragsart": 9,
      "Anzahlschwelle": 12, "LetzterAbruf": 132778782, "AbrufIntervall": 7, "StandNummer": 42,
      "Spalte42Wert": 17, "Waehrung": 1145392384, "EuroDatum": 131203329, "HoechstbetragWaehrung": 1431520256,
      "StandDatumAbruf": 132779022, "GlaeubigerID": "DE98ZZZ09999999999", "BIC": "COBADEFFXXX",
      "Abrufart": -3, "OptionKAQL": 5, "Kreditlimit": -150000.0, "KreditlimitWaehrung": 1163219456,
      "Unterkontomerkmal": "01", "TagesnummerDatum": 132779009, "Tagesnummer": 12, "Filialnummer": 37050198,
      "OptionKBLS": 51, "IBAN": "DE89370400440532013000", "OptionPAUT": 4, "Wert696": -9,
      "ZusatztageSepaGutschrift": 3, "ZusatztageSepaLastschrift": 4,
      "Reserviert701": true, "OptionKRED": true, "NegativFarbigAus": true, "OptionKSUMAus": true,
      "OptionKILSAus": false, "OptionKWVOAus": false, "OptionCGBT": true, "OptionKSVZ": true,
      "OptionKFVZ": false, "OptionKFKT": true, "OptionKMEM": false, "Schalter14": false, "Schalter13": true},
     "zugang": {
      "1": {"account": )" + std::to_string(id) + R"(, "ZugangAdresse": "https://banking.example/fints",
            "Benutzerkennung": "erika01", "KundenID": "K-1", "Verfahren": 921, "Zugangsart": 80,
            "ZugangHoechstbetrag": 500000.0, "ZugangHoechstbetragWaehrung": 1163219456,
            "GeschaeftsvorfaelleLow": 2147483650, "GeschaeftsvorfaelleHigh": 31, "SammelAbAnzahl": 5,
            "DepotUnterkontomerkmal": "D1", "ZugangBLZ": 37040044, "HBCIVersion": 300},
      "2": {"account": )" + std::to_string(id) + R"(, "ZugangAdresse": "hbci.example", "Benutzerkennung": "hans",
            "KundenID": "", "Verfahren": -2, "Zugangsart": 0, "ZugangHoechstbetrag": 0.0,
            "ZugangHoechstbetragWaehrung": 1163219456, "GeschaeftsvorfaelleLow": 2,
            "GeschaeftsvorfaelleHigh": 0, "SammelAbAnzahl": -1, "DepotUnterkontomerkmal": "\u2022",
            "ZugangBLZ": 0, "HBCIVersion": 220}}})";
    const std::string expectedPath = fDatabase->Folder().File("expected.json");
    // The temporary stream closes the file at the end of the statement, so the file is complete
    // before the script is started.
    std::ofstream(expectedPath) << expected;
    const std::string scriptPath = fDatabase->Folder().File("check_records.py");
    std::ofstream(scriptPath) << kRecordChecker;
    // The script prints nothing when all fields agree. Its error output is joined to the normal
    // output, so a Python exception also ends up in the text and fails the test instead of looking
    // like an empty list of differences.
    const std::string problems = OutputOf("/usr/bin/python3 '" + scriptPath + "' '" + fDatabase->Path() + "' '" +
                                          expectedPath + "' " + HexOf(TestFieldKeyTable()) + " 2>&1");
    EXPECT_EQ(problems, "") << problems;

    // And the program reads back what it wrote, for each user.
    SetUser(1);
    TEigenkonto* again = ReadKonto(id);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetKontonummer(kKontoFormatNational), "00 532-013/000");
    EXPECT_EQ(again->GetInhaber(), "Erika M\x9Fller");
    // The stored text is "DE-50667 K\x9Aln"; the getter returns it without "DE-".
    EXPECT_EQ(again->GetOrt(), "50667 K\x9Aln");
    EXPECT_EQ(again->fGeschaeftsvorfaelle, 0x0000001F80000002ull);
    // The field takes four bytes in the record but is read as its low 16 bits with sign, which
    // keeps -3 as it is.
    EXPECT_EQ(again->fAbrufart, -3);
    EXPECT_EQ(again->fKanal3Zahlungsarten, 0) << "written, never read back";
    EXPECT_EQ(again->fVerfahren, 921);
    EXPECT_EQ(again->fDruckNummer, 1234567890123.0);
    EXPECT_TRUE(again->fNegativFarbigAus);
    EXPECT_FALSE(again->fOptionKWVOAus);
    ReleaseEntity(again);
}

// The owner stores access values that differ from the defaults checked below, so a value that
// leaked from user 1 to user 7 would show. User 7 has no access record and gets the defaults along
// with the shared account data.
TEST_F(OwnAccounts, AUserWhoNeverStoredTheAccountGetsTheDefaultAccess)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Sparkonto");
    konto->fBenutzerkennung = "owner";
    konto->fVerfahren = 5;
    konto->fZugangsart = kKernelZugangsart;
    konto->fGeschaeftsvorfaelle = 0xFF;
    konto->fSammelAbAnzahl = 3;
    konto->fHBCIVersion = 300;
    konto->fDepotUnterkontomerkmal = "X";
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    ReleaseEntity(konto);

    // The owner's object was released just before, so the read below builds a new one with the
    // access of user 7.
    SetUser(7);
    TEigenkonto* other = GetEigenkontoByID(id);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetZugangAdresse(), "");
    EXPECT_EQ(other->GetBenutzerkennung(), "");
    EXPECT_EQ(other->GetKundenID(), "");
    EXPECT_EQ(other->GetVerfahren(), 0);
    EXPECT_EQ(other->fZugangsart, 0);
    EXPECT_EQ(other->fGeschaeftsvorfaelle, 2u) << "only the first transaction";
    EXPECT_EQ(other->fSammelAbAnzahl, -1);
    EXPECT_EQ(other->GetHBCIVersion(), 0);
    EXPECT_EQ(other->fZugangHoechstbetragWaehrung, kWaehrungEUR);
    // A single bullet in Mac Roman stands for no sub-account chosen in the access, which differs
    // from an empty text.
    EXPECT_EQ(other->fDepotUnterkontomerkmal, std::string(1, '\xA5'));
    ReleaseEntity(other);
    EXPECT_EQ(AccessRows().size(), 1u) << "reading stores nothing";
}

// Each user saves twice. The first save adds that user's access record and the second must find it
// again by account and user, so two users end with two access records and still share one account
// record.
TEST_F(OwnAccounts, TwoUsersMakeTwoAccessRecordsAndOneAccountRecord)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Gemeinsam");
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    konto->Save(nullptr, 0);
    ReleaseEntity(konto);
    SetUser(2);
    TEigenkonto* second = GetEigenkontoByID(id);
    ASSERT_NE(second, nullptr);
    second->Save(nullptr, 0);
    second->Save(nullptr, 0);
    ReleaseEntity(second);
    EXPECT_EQ(AccountRows().size(), 1u);
    // Eight bytes from offset 2 cover the account id and the user id that follows it, so each
    // expected string is the two ids in hex, one after the other.
    EXPECT_EQ(fDatabase->Rows("Bankzugaenge", 2, 8),
              (std::vector<std::string>{Hex32(id) + Hex32(1), Hex32(id) + Hex32(2)}));
}

// An access record for this account and user can be in the store before the account itself is. The
// first Save must then look for it and rewrite it, not add a second one with the same pair of ids.
TEST_F(OwnAccounts, ANewAccountRewritesAnAccessRecordThatIsThereAlready)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Neu");
    const int32_t id = konto->GetID();
    ASSERT_NE(id, 0) << "ids are drawn when an account is prepared";
    // The record is built by hand with the id drawn above and user 1, the pair that Save will look
    // for. The user name can be copied in directly because this field is stored as plain text,
    // unlike the scrambled ones around it.
    std::array<uint8_t, kZugangRecordLength> stale{};
    InitZugangRecord(stale.data());
    PutRecordInt32(stale.data(), zugang::kKontoID, id);
    PutRecordInt32(stale.data(), zugang::kUserID, 1);
    std::memcpy(stale.data() + zugang::kBenutzerkennung, "stale", 5);
    int32_t position = 0;
    gCurrentDatabase->AddRecord(kZugangFile, position, stale.data());
    konto->fBenutzerkennung = "fresh";
    konto->Save(nullptr, 0);
    ReleaseEntity(konto);
    // The hex string is "fresh". As "stale" has the same length, the five bytes tell the two
    // apart, and the single entry shows that no second record was added.
    EXPECT_EQ(fDatabase->Rows("Bankzugaenge", 266, 5), std::vector<std::string>{"6672657368"}) << "one record, rewritten";
}

// Each case is stored, looked at in the raw record through SQL and then read back through the
// account. The raw look is needed because the getters could hide a wrong offset that reading and
// writing share.
TEST_F(OwnAccounts, BankCodesAndAccountNumbersGoToTheirOffsets)
{
    struct Case {
        const char* bank;
        const char* account;
        int32_t storedCode;      // offset 44
        const char* stripped;    // offset 48
        const char* readBank;    // BankKennung read back
    };
    // A bank code loses its spaces, so "370 400 44" is stored as 37040044. The short "1234" and
    // also "99999999" are stored as 0 and read back as an empty text. In the account number,
    // separators and leading zeros go: "0012 34-5" becomes "12345" and "0000001" becomes "1".
    const Case cases[] = {
        {"37040044", "0012 34-5", 37040044, "12345", "37040044"},
        {"370 400 44", "532013000", 37040044, "532013000", "37040044"},
        {"1234", "0000001", 0, "1", ""},
        {"99999999", "1", 0, "1", ""},
        {"", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank) + " / " + c.account);
        TEigenkonto* konto = NewKonto();
        konto->SetBezeichnung(std::string("Konto ") + c.bank);
        konto->SetBankKennung(c.bank);
        konto->SetKontonummer(c.account);
        konto->Save(nullptr, 0);
        const int32_t id = konto->GetID();
        ReleaseEntity(konto);

        // Accounts from earlier rounds stay in the table, so the record of this round is looked up
        // by its id.
        std::vector<std::string> rows = fDatabase->Rows("Eigenkonten", 2, 4);
        const auto row = std::find(rows.begin(), rows.end(), Hex32(id));
        ASSERT_NE(row, rows.end());
        // SQLite counts from 1 in substr and the record's offsets from 0. Position 3 is offset 2,
        // where the id is, and likewise 45, 49 and 93 below are offsets 44, 48 and 92.
        const std::string where = " WHERE substr(image, 3, 4) = X'" + Hex32(id) + "'";
        EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(), "SELECT hex(substr(image, 45, 4)) FROM [d:Eigenkonten]" + where),
                  Hex32(c.storedCode));
        // The field has 44 bytes including its closing zero byte. Trimming the zero bytes at the
        // end leaves the text for the comparison.
        EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(),
                                     "SELECT rtrim(CAST(substr(image, 49, 44) AS TEXT), char(0)) FROM [d:Eigenkonten]" + where),
                  c.stripped);
        EXPECT_EQ(storetest::Sqlite3(fDatabase->Path(), "SELECT hex(substr(image, 93, 4)) FROM [d:Eigenkonten]" + where),
                  Hex32(1));
        TEigenkonto* read = GetEigenkontoByID(id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetBankKennung(kKontoFormatNational), c.readBank);
        EXPECT_EQ(read->GetBLZ(), c.storedCode);
        EXPECT_EQ(read->GetKontonummer(kKontoFormatNational), c.account) << "scrambled as typed at 96";
        ReleaseEntity(read);
    }
}

// Works on a record image in memory, without a save, so that values can be put into the field that
// the account itself would not write. 0x0003000A is read as 0x000A, which is 10, and 0x00018000 as
// 0x8000, which is -32768 as a signed 16-bit number.
TEST_F(OwnAccounts, TheRetrievalMethodReadsBackAsItsLowSixteenBits)
{
    TEigenkonto* konto = NewKonto();
    std::vector<uint8_t> image(kEigenkontoRecordLength);
    struct Case {
        int32_t stored;
        int16_t read;
    };
    for (const Case& c : {Case{10, 10}, Case{0x0003000A, 10}, Case{-1, -1}, Case{0x00018000, -32768}}) {
        SCOPED_TRACE(c.stored);
        // The read of the previous round has changed the field, so it is set again before the
        // image is written and compared with 10.
        konto->fAbrufart = 10;
        konto->WriteRecord(image.data());
        EXPECT_EQ(GetRecordInt32(image.data(), 662), 10);
        PutRecordInt32(image.data(), 662, c.stored);
        konto->ReadRecord(image.data());
        EXPECT_EQ(konto->fAbrufart, c.read);
    }
    ReleaseEntity(konto);
}

TEST_F(OwnAccounts, DayNumbersRunFromOneToNinetyNineAndStartAgainOnTheNextDay)
{
    // The clock hook captures this variable by reference, so changing it later moves the date that
    // the accounts see.
    DMYLong today = 2026 * 65536 + 12 * 256 + 15;
    SetTodayForTesting([&] { return today; });
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Tagesnummern");
    std::vector<std::string> texts;
    // One call more than there are numbers: the 99th gives "99" and the 100th starts again at
    // "01".
    for (int i = 0; i < 100; ++i) {
        std::string text;
        konto->NextTagesnummer(text);
        texts.push_back(text);
    }
    EXPECT_EQ(texts[0], "01");
    EXPECT_EQ(texts[8], "09");
    EXPECT_EQ(texts[9], "10");
    EXPECT_EQ(texts[98], "99");
    EXPECT_EQ(texts[99], "01");
    const int32_t id = konto->GetID();
    ReleaseEntity(konto);
    // The day is in the lowest byte of the packed date, so adding 1 turns 15 December into 16
    // December.
    today += 1;
    TEigenkonto* read = GetEigenkontoByID(id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->fTagesnummer, 1) << "stored with every call";
    std::string text;
    read->NextTagesnummer(text);
    // The stored number is 1, so the same day would have given "02". Getting "01" again shows that
    // the new date starts the count afresh.
    EXPECT_EQ(text, "01");
    EXPECT_EQ(read->fTagesnummerDatum, today);
    std::string reference;
    read->MakeEindeutigeReferenz(reference);
    EXPECT_EQ(reference.size(), 16u);
    // The reference begins with the next day number, "02" after the "01" drawn above, followed by
    // the date as 20261216.
    EXPECT_EQ(reference.substr(0, 10), "0220261216");
    ReleaseEntity(read);
    // The hook refers to the local variable of this test and must be taken out before that
    // variable goes away.
    SetTodayForTesting({});
}

// Both counters start at 1 and hold the number to be given next. A call returns that number padded
// with zeros, to 10 digits for the file reference and 13 for the print number, and then counts up
// if its flag is true.
TEST_F(OwnAccounts, RunningNumbersGiveTheNumberBeforeCountingUp)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Referenzen");
    std::string text;
    konto->NextDateiReferenz(true, text);
    EXPECT_EQ(text, "0000000001");
    EXPECT_EQ(konto->fDateiReferenz, 2);
    // With false the number is shown without being used up, so the counter stays at 2.
    konto->NextDateiReferenz(false, text);
    EXPECT_EQ(text, "0000000002");
    EXPECT_EQ(konto->fDateiReferenz, 2);
    konto->NextDruckNummer(true, text);
    EXPECT_EQ(text, "0000000000001");
    // There is no Save in this test. The values read back below are there because counting up
    // stores the account itself.
    const int32_t id = konto->GetID();
    ReleaseEntity(konto);
    TEigenkonto* read = GetEigenkontoByID(id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->fDateiReferenz, 2) << "the account is stored";
    EXPECT_EQ(read->fDruckNummer, 2);
    ReleaseEntity(read);
}

// A store seam: the account record fails on request.
class TFailingEigenkonto : public TEigenkonto {
    MA_DECLARE_CLASS(TFailingEigenkonto)
public:
    // The image is filled first and the failure raised after it, so Save is left in the middle of
    // its work, at the account record.
    void WriteRecord(void* image) override
    {
        TEigenkonto::WriteRecord(image);
        if (fFail)
            Failure(-4711, 0);
    }
    // Off at first, so that a test can store the account normally and let a later save fail.
    bool fFail = false;
};
ENTITY_TEST_CLASS(TFailingEigenkonto, TEigenkonto)

TEST_F(OwnAccounts, AFailedAccountRecordLeavesTheAccessRecordsAsTheyWere)
{
    // In the insert case neither record exists before the failed save, which must not leave a new
    // access record behind. In the update case both exist, and the access record must get its old
    // content back.
    struct Case {
        const char* name;
        bool storedBefore;
    };
    for (const Case& c : {Case{"insert", false}, Case{"update", true}}) {
        SCOPED_TRACE(c.name);
        auto* konto = new TFailingEigenkonto();
        konto->IEigenkonto(0, nullptr);
        konto->PrepareNew();
        konto->SetBezeichnung(c.name);
        konto->fBenutzerkennung = "before";
        if (c.storedBefore)
            konto->Save(nullptr, 0);
        // The snapshots hold whole records, so the comparison after the failure finds an added
        // record as well as a changed byte in an old one.
        const std::vector<std::string> accessBefore = AccessRows();
        const std::vector<std::string> accountsBefore = AccountRows();
        // Without this change a rewritten access record could equal the old one, and the update
        // case would pass even if the write had stayed in the store.
        konto->fBenutzerkennung = "after";
        konto->fFail = true;
        // Stays 0 if Save does not throw, so the comparison with -4711 also fails when the error
        // gets lost.
        int32_t error = 0;
        try {
            konto->Save(nullptr, 0);
        } catch (...) {
            error = CaughtFailure(std::current_exception()).error;
        }
        EXPECT_EQ(error, -4711);
        EXPECT_EQ(AccessRows(), accessBefore);
        EXPECT_EQ(AccountRows(), accountsBefore);
        ReleaseEntity(konto);
    }
}

// The target passed to the getters decides whether the national number or the IBAN is given, and
// whether the bank code or the BIC. The IBAN is set with spaces here to show that the compact form
// takes them out and the written form has them in groups of four.
TEST_F(OwnAccounts, TheIBANAndBICStandForTheAccountInTheirTargets)
{
    TestBankDirectory directory;
    directory.Add(37040044, "COBADEFFXXX", "Commerzbank", "K\x9Aln");
    // Installs the directory for the lifetime of this object. It is declared after the directory
    // and so is destroyed before it.
    DirectoryInstalled installed(&directory);
    TEigenkonto* konto = NewKonto();
    konto->SetBLZ(37040044);
    konto->SetKontonummer("532013000");
    konto->fIBAN = "DE89 3704 0044 0532 0130 00";
    EXPECT_EQ(konto->GetKontonummer(kKontoTargetCompactIBAN), "DE89370400440532013000");
    EXPECT_EQ(konto->GetKontonummer(kKontoFormatIBAN), "DE89 3704 0044 0532 0130 00");
    EXPECT_EQ(konto->GetKontonummer(kKontoFormatNational), "532013000");
    EXPECT_EQ(konto->GetBankKennung(kKontoFormatIBAN), "COBADEFFXXX") << "the directory's BIC";
    // A BIC set on the account comes before the one the directory has for the bank code.
    konto->fBIC = "DRESDEFF370";
    EXPECT_EQ(konto->GetBankKennung(kKontoFormatIBAN), "DRESDEFF370");
    EXPECT_EQ(konto->GetBankKennung(kKontoFormatOther), "DRESDEFF370");
    EXPECT_EQ(konto->GetBankKennung(kKontoFormatNational), "37040044");
    konto->SetKontonummer("DE89370400440532013000");
    EXPECT_EQ(konto->GetKontoformat(), kKontoFormatNational) << "an own account stays national";
    ReleaseEntity(konto);
}

// What CopyFrom takes depends on the source. A plain account gives its name, holder, bank code and
// number, and the fields that only an own account has keep their values in the target. From
// another own account, the IBAN, the access and the balance cache are copied too.
TEST_F(OwnAccounts, CopyingFromAPlainAccountTakesOnlyTheAccountFields)
{
    auto* plain = new TKonto();
    plain->IKonto(0x464B4F4E, 0, nullptr); // 'FKON'
    plain->SetBezeichnung("Vermieter");
    plain->SetInhaber("Hans Vermieter");
    plain->SetBLZ(37040044);
    plain->SetKontonummer("1234");
    TEigenkonto* konto = NewKonto();
    konto->fIBAN = "DE89370400440532013000";
    konto->fBenutzerkennung = "kept";
    konto->fDateiReferenz = 9;
    konto->CopyFrom(plain);
    EXPECT_EQ(konto->GetBezeichnung(), "Vermieter");
    EXPECT_EQ(konto->GetInhaber(), "Hans Vermieter");
    EXPECT_EQ(konto->GetKontonummer(0), "1234");
    EXPECT_EQ(konto->GetBLZ(), 37040044);
    EXPECT_EQ(konto->fIBAN, "DE89370400440532013000");
    EXPECT_EQ(konto->fBenutzerkennung, "kept");
    EXPECT_EQ(konto->fDateiReferenz, 9);

    TEigenkonto* copy = NewKonto();
    // The cache is filled by hand with a number that no calculation in this test supplies, so
    // finding it in the copy shows that it was copied.
    konto->fKontostandCache = 12345;
    konto->fKontostandCacheGueltig = true;
    copy->CopyFrom(konto);
    EXPECT_EQ(copy->fIBAN, "DE89370400440532013000");
    EXPECT_EQ(copy->fBenutzerkennung, "kept");
    EXPECT_EQ(copy->fKontostandCache, 12345) << "the balance cache goes with the copy";
    EXPECT_TRUE(copy->fKontostandCacheGueltig);
    ReleaseEntity(copy);
    ReleaseEntity(konto);
    ReleaseEntity(plain);
}

// Getters and setters that do more than pass a field through: day tables with a range, an option
// with a cap, a value that depends on the HBCI version, a fallback for the bank code and a display
// name for new accounts.
TEST_F(OwnAccounts, TheQuestionsWithRulesOfTheirOwn)
{
    TEigenkonto* konto = NewKonto();
    // Kinds 2 to 6 select the five entries in order, so kind 2 gives 2 and 12. Kinds 7 and 8 share
    // the last entry with kind 6, and 0, 1 and 9 give 0 days. Using a different number in each
    // entry makes a shift by one visible.
    konto->fTageB = {2, 3, 4, 5, 6};
    konto->fTageW = {12, 13, 14, 15, 16};
    struct DaysCase {
        int16_t kind;
        int16_t b;
        int16_t w;
    };
    for (const DaysCase& c : {DaysCase{1, 0, 0}, DaysCase{2, 2, 12}, DaysCase{6, 6, 16}, DaysCase{7, 6, 16},
                              DaysCase{8, 6, 16}, DaysCase{9, 0, 0}, DaysCase{0, 0, 0}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(konto->GetTageB(c.kind), c.b);
        EXPECT_EQ(konto->GetTageW(c.kind), c.w);
    }
    // From 7 upwards the setter stores 32767, and the getter answers 7 for it. Smaller values such
    // as 6 are stored and returned as they are, so the field itself must not be taken for the
    // answer.
    struct KAQLCase {
        int16_t set;
        int16_t stored;
        int16_t got;
    };
    for (const KAQLCase& c : {KAQLCase{1, 1, 1}, KAQLCase{6, 6, 6}, KAQLCase{7, 32767, 7}, KAQLCase{100, 32767, 7}}) {
        SCOPED_TRACE(c.set);
        konto->SetOptionKAQL(c.set);
        EXPECT_EQ(konto->fOptionKAQL, c.stored);
        EXPECT_EQ(konto->GetOptionKAQL(), c.got);
    }
    EXPECT_EQ(konto->GetOptionKAQL(), 7);
    konto->fUnterkontomerkmal = "01";
    // The sub-account feature is passed on from version 220. For 210, and for 0 when no version is
    // set, the getter answers with an empty text although the field is filled.
    for (int32_t version : {0, 210, 220, 300}) {
        konto->fHBCIVersion = version;
        EXPECT_EQ(konto->GetUnterkontomerkmal(), version < 220 ? "" : "01") << version;
    }
    konto->SetBLZ(37040044);
    EXPECT_EQ(konto->GetZugangBLZ(), 37040044) << "the account's own code without one of the access";
    // Once the access has a bank code of its own, it comes before the code of the account.
    konto->fZugangBLZ = 10020500;
    EXPECT_EQ(konto->GetZugangBLZText(), "10020500");
    EXPECT_EQ(konto->GetLaenderkennzeichen(), 280);
    std::string name;
    konto->GetDisplayName(name);
    EXPECT_EQ(name, "Konto " + std::to_string(konto->GetID())) << "a new account";
    konto->SetBezeichnung("Giro");
    konto->Save(nullptr, 0);
    konto->GetDisplayName(name);
    EXPECT_EQ(name, "Giro");
    ReleaseEntity(konto);
}

// The neighbours of the balance: a fixed balance, counted questions.
class CountingNeighbours : public EigenkontoNeighbours {
public:
    // Counts its calls, which is how the test tells a cached balance from one that was computed
    // again.
    void CalcKontostand(TEigenkonto*, DMYLong, double& balance, WaehrungCode& currency) override
    {
        ++fCalculations;
        balance = fBalance;
        currency = fCurrency;
    }
    int32_t CountEntriesAllDates(TEigenkonto*) override { return 3; }
    bool IsListedAccount(TEigenkonto*) override { return fListed; }
    void RefreshMainBalance() override { ++fRefreshes; }
    double fBalance = 10000;
    WaehrungCode fCurrency = kWaehrungEUR;
    bool fListed = true;
    int fCalculations = 0;
    int fRefreshes = 0;
};

// The first question computes the balance and the second is answered from the cache. After
// InvalidateKontostand the next question computes again. The main balance is refreshed on
// invalidation only if the account is a listed one.
TEST_F(OwnAccounts, TheBalanceIsComputedOnceUntilItIsInvalidated)
{
    CountingNeighbours neighbours;
    SetEigenkontoNeighbours(&neighbours);
    TEigenkonto* konto = NewKonto();
    EXPECT_EQ(konto->GetKontostandIn(kWaehrungEUR), 10000);
    EXPECT_EQ(konto->GetKontostandIn(kWaehrungEUR), 10000);
    EXPECT_EQ(neighbours.fCalculations, 1);
    EXPECT_EQ(konto->GetAnzahlEintraege(), 3);
    // Taken just before the invalidation, so refreshes from the steps above do not count.
    const int refreshes = neighbours.fRefreshes;
    // The new balance differs from the cached 10000, so an answer from the old cache would be
    // noticed.
    neighbours.fBalance = -250;
    konto->InvalidateKontostand();
    EXPECT_EQ(neighbours.fRefreshes, refreshes + 1) << "a listed account refreshes the main balance";
    EXPECT_EQ(konto->GetKontostandIn(kWaehrungEUR), -250);
    EXPECT_EQ(neighbours.fCalculations, 2);
    neighbours.fListed = false;
    konto->InvalidateKontostand();
    EXPECT_EQ(neighbours.fRefreshes, refreshes + 1);
    ReleaseEntity(konto);
    // The neighbours are a local object of this test, so the pointer to them is cleared before
    // they go out of scope.
    SetEigenkontoNeighbours(nullptr);
}

// Counts the searches of a database that holds nothing.
class TCountingDatabase : public TCTreeDatabase {
public:
    // Reports nothing found without touching a file, and records that the caller got as far as
    // searching.
    bool SearchByKey(void*, int16_t, const TKeySpec&, int16_t, int32_t&, RecordTest, void*) override
    {
        ++fSearches;
        return false;
    }
    int fSearches = 0;
};

// Two accounts at the same bank differ in the last digit of their number, so a match on the bank
// code or on the start of the number alone would give the wrong account.
TEST_F(OwnAccounts, LookupsFindTheAccountHoweverItsNumberIsWritten)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Giro");
    konto->SetBLZ(37040044);
    konto->SetKontonummer("532013000");
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    TEigenkonto* other = NewKonto();
    other->SetBezeichnung("Giro 2");
    other->SetBLZ(37040044);
    other->SetKontonummer("532013001");
    other->Save(nullptr, 0);
    const int32_t otherID = other->GetID();
    ReleaseEntity(konto);
    ReleaseEntity(other);

    struct Case {
        BLZ code;
        const char* account;
        int32_t id;
    };
    // Leading zeros, spaces, hyphens, slashes and dots do not matter: "0532-013/000" finds
    // 532013000. The rest must match as a whole, so "532013" finds nothing, and neither does the
    // right number under another bank code.
    const Case cases[] = {
        {37040044, "532013000", id},       {37040044, "00532013000", id},  {37040044, "532 013 000", id},
        {37040044, "0532-013/000", id},   {37040044, "532.013.001", otherID}, {37040044, "532013", 0},
        {10020500, "532013000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(FindEigenkontoID(c.code, c.account), c.id);
        TEigenkonto* found = FindEigenkontoByBLZKonto(c.code, c.account);
        // A lookup without a match gives a null pointer, which counts as id 0 here, so both
        // functions are held to the same expected value.
        EXPECT_EQ(found ? found->GetID() : 0, c.id);
        if (found)
            ReleaseEntity(found);
    }

    TEigenkonto* byName = FindEigenkontoByName("Giro");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetID(), id);
    // The second lookup returns the same object with a further use, which is why both pointers are
    // released below.
    TEigenkonto* same = GetEigenkontoByID(id);
    EXPECT_EQ(same, byName) << "one live object per record";
    ReleaseEntity(same);
    ReleaseEntity(byName);
    EXPECT_EQ(FindEigenkontoByName("Gir"), nullptr) << "a prefix of a name is no name";
    EXPECT_EQ(FindEigenkontoByName(""), nullptr);
    EXPECT_EQ(GetEigenkontoByID(0), nullptr);
    EXPECT_EQ(GetEigenkontoByID(id + 1000), nullptr);

    // Bank code 0 and an empty number answer without a search.
    TCTreeDatabase* saved = gCurrentDatabase;
    // Replaces the current database for a moment, so that a search is noticed even where its
    // result would be 0 anyway.
    auto* counting = new TCountingDatabase();
    gCurrentDatabase = counting;
    EXPECT_EQ(FindEigenkontoID(0, "532013000"), 0);
    EXPECT_EQ(FindEigenkontoID(37040044, ""), 0);
    EXPECT_EQ(counting->fSearches, 0);
    // The counter-check: a code and a number that are both filled do lead to a search, so the 0
    // above is not due to a counter that misses the call.
    EXPECT_EQ(FindEigenkontoID(37040044, "1"), 0);
    EXPECT_EQ(counting->fSearches, 1);
    // The real database is put back before the counting one is deleted, so that the global pointer
    // does not refer to a deleted object when the fixture is taken down.
    gCurrentDatabase = saved;
    delete counting;
}

// A run of saves in one store scope reads each own account once: the
// account read first is handed out again after its user gave it back, until
// the outermost scope ends. A scope that rolls back, and a deletion, drop
// it, so that nothing read later in the run sees a state the store took
// back or a record that is gone.
TEST_F(OwnAccounts, AStoreScopeKeepsTheAccountsItReadUntilItEnds)
{
    TEigenkonto* konto = NewKonto();
    konto->SetBezeichnung("Giro");
    konto->Save(nullptr, 0);
    const int32_t id = konto->GetID();
    ReleaseEntity(konto);
    // Asks the register, not the store, whether an object for this account is alive. Lookup hands
    // out a use, which is returned at once so that the question does not keep the object alive.
    // After that the pointer is compared but not followed.
    auto isLive = [id] {
        TEntity* live = gUsedEntities->Lookup(kEigenkontoType, id, kStoredEntityTag);
        ReleaseEntity(live);
        return live != nullptr;
    };
    // Outside a store scope the object goes with its last use. The checks below rely on this,
    // since an object that is still alive later can then only be held by a scope.
    ASSERT_FALSE(isLive());

    {
        SCOPED_TRACE("a committed run");
        TEntityStoreScope run;
        TEigenkonto* first = ReadKonto(id);
        ASSERT_NE(first, nullptr);
        // The test gives back its own use here; from now on the scope holds the account.
        ReleaseEntity(first);
        TEigenkonto* again = ReadKonto(id);
        EXPECT_EQ(again, first) << "read once for the run";
        ReleaseEntity(again);
        {
            TEntityStoreScope inner;
            ReleaseEntity(ReadKonto(id));
            inner.Commit();
        }
        // The inner scope is over at this point and the test holds no use, so the object is alive
        // through the outer scope alone.
        EXPECT_TRUE(isLive()) << "an inner commit keeps it for the run";
        run.Commit();
    }
    EXPECT_FALSE(isLive()) << "given back when the run ends";

    {
        SCOPED_TRACE("an inner scope that rolls back");
        TEntityStoreScope run;
        {
            // This scope ends without Commit, so the renaming saved in it is rolled back.
            TEntityStoreScope inner;
            TEigenkonto* changed = ReadKonto(id);
            changed->SetBezeichnung("Umbenannt");
            changed->Save(nullptr, 0);
            ReleaseEntity(changed);
        }
        // The object still had the name "Umbenannt". It must be dropped even though the outer run
        // goes on, or the next read would hand it out with a name that is no longer in the store.
        EXPECT_FALSE(isLive());
        TEigenkonto* read = ReadKonto(id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetBezeichnung(), "Giro") << "the stored name, not the one taken back";
        ReleaseEntity(read);
        run.Commit();
    }

    {
        // This block comes last because it commits the deletion, and the blocks before it need the
        // account.
        SCOPED_TRACE("a deletion within the run");
        TEntityStoreScope run;
        TEigenkonto* doomed = ReadKonto(id);
        ASSERT_NE(doomed, nullptr);
        doomed->Delete();
        ReleaseEntity(doomed);
        // The scope must let go of the account at the deletion, not at its own end; otherwise the
        // read below would find the deleted account in the register.
        EXPECT_FALSE(isLive());
        EXPECT_EQ(ReadKonto(id), nullptr) << "a deleted account is not found again";
        run.Commit();
    }
}

} // namespace eigenkontotest
