// Kill -9 at random moments: a child process writes in a loop and reports
// on a pipe each operation as it starts and again once it returned; the
// parent kills it, reopens the file and finds every returned operation
// there, nothing of a scope that was not committed, a scope in flight whole
// or not at all, and a file that the sqlite3 program finds whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StoreTestSchema.h"

using namespace storetest;

namespace {

// What a stored record of these tests carries besides its id: a version,
// and for records of a scope the scope's number and size.
struct Stored {
    uint32_t version = 0;
    uint32_t scope = 0;
    uint32_t scopeSize = 0;
    bool operator==(const Stored&) const = default;
};

Record CrashRecord(uint32_t id, const Stored& stored)
{
    Record record = MakeRecord(id, "r" + std::to_string(id % 1000), uint16_t(id % 7), stored.version);
    std::memcpy(record.data() + 18, &stored.scope, 4);
    std::memcpy(record.data() + 22, &stored.scopeSize, 4);
    return record;
}

Stored StoredOf(const uint8_t* record)
{
    Stored stored;
    stored.version = PayloadOf(record);
    std::memcpy(&stored.scope, record + 18, 4);
    std::memcpy(&stored.scopeSize, record + 22, 4);
    return stored;
}

bool CollectStored(void* record, int16_t, void* context)
{
    auto* all = static_cast<std::map<uint32_t, Stored>*>(context);
    const auto* bytes = static_cast<uint8_t*>(record);
    (*all)[IdOf(bytes)] = StoredOf(bytes);
    return true;
}

std::map<uint32_t, Stored> ReadAll(TCTreeDatabase& db)
{
    std::map<uint32_t, Stored> all;
    Record record{};
    db.EachRecord(kFile, TKeySpec{1, 0, 0, false}, 0, record.data(), false, CollectStored, &all);
    return all;
}

void Report(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        ::_exit(4);
}

// The child: random writes until it is killed. Ids and scope numbers of
// this run start at `firstId`, so they never meet an earlier run's.
[[noreturn]] void WriteUntilKilled(const std::string& path, uint32_t seed, uint32_t firstId, int fd)
{
    try {
        StoreSession session(path, false);
        if (session.Result() != kStoreOK) {
            Report(fd, "X open " + std::to_string(session.Result()));
            ::_exit(2);
        }
        Database database = NewDatabase();
        TCTreeDatabase& db = *database;
        std::vector<uint32_t> live;
        for (const auto& [id, stored] : ReadAll(db))
            live.push_back(id);
        std::mt19937 random(seed);
        uint32_t nextId = firstId;
        Report(fd, "READY");
        for (int step = 0; step < 100000; ++step) {
            const int operation = int(random() % 6);
            int32_t position = 0;
            if (operation <= 1 || live.empty()) {
                const uint32_t id = nextId++;
                const Stored stored{uint32_t(random()), 0, 0};
                Report(fd, "A " + std::to_string(id) + " " + std::to_string(stored.version));
                const Record record = CrashRecord(id, stored);
                db.AddRecord(kFile, position, record.data());
                live.push_back(id);
            } else if (operation == 2) {
                const uint32_t id = live[random() % live.size()];
                Record buffer = MakeRecord(id, "", 0);
                int32_t p = 0;
                db.ReadRecord(kFile, TKeySpec{1, 4, 0, true}, 0, p, buffer.data());
                Stored stored = StoredOf(buffer.data());
                stored.version = uint32_t(random());
                Report(fd, "R " + std::to_string(id) + " " + std::to_string(stored.version));
                const Record record = CrashRecord(id, stored);
                db.RewriteRecord(kFile, TKeySpec{1, 4, 0, true}, buffer.data(), record.data());
            } else if (operation == 3) {
                const size_t at = random() % live.size();
                const uint32_t id = live[at];
                Report(fd, "D " + std::to_string(id));
                Record buffer = MakeRecord(id, "", 0);
                db.DeleteRecord(kFile, TKeySpec{1, 4, 0, true}, buffer.data());
                live.erase(live.begin() + ptrdiff_t(at));
            } else {
                // A scope of several records: committed, or dropped.
                const bool commit = operation == 4;
                const uint32_t scope = nextId++;
                const uint32_t size = 2 + random() % 4;
                std::string ids;
                std::vector<uint32_t> added;
                for (uint32_t i = 0; i < size; ++i) {
                    added.push_back(nextId++);
                    ids += " " + std::to_string(added.back());
                }
                Report(fd, std::string(commit ? "S " : "U ") + std::to_string(scope) + " " + std::to_string(size) +
                               ids);
                TStoreTransaction transaction(*TKeyedStore::Current());
                for (uint32_t id : added) {
                    const Record record = CrashRecord(id, Stored{id, scope, size});
                    db.AddRecord(kFile, position, record.data());
                }
                if (commit) {
                    if (transaction.Commit() != kStoreOK) {
                        Report(fd, "X commit");
                        ::_exit(2);
                    }
                    live.insert(live.end(), added.begin(), added.end());
                }
            }
            Report(fd, "OK");
        }
    } catch (...) {
        const TMAException failure = CaughtFailure(std::current_exception());
        Report(fd, "X failure " + std::to_string(failure.error));
        ::_exit(2);
    }
    ::_exit(0);
}

struct Operation {
    char kind = 0;
    uint32_t id = 0;
    uint32_t version = 0;
    uint32_t size = 0;
    std::vector<uint32_t> ids;
};

Operation ParseOperation(const std::string& line)
{
    std::istringstream in(line);
    Operation operation;
    in >> operation.kind >> operation.id;
    if (operation.kind == 'A' || operation.kind == 'R')
        in >> operation.version;
    if (operation.kind == 'S' || operation.kind == 'U') {
        in >> operation.size;
        for (uint32_t id; in >> id;)
            operation.ids.push_back(id);
    }
    return operation;
}

// Applies an operation that returned to the model.
void Apply(const Operation& operation, std::map<uint32_t, Stored>& model)
{
    switch (operation.kind) {
    case 'A':
        model[operation.id] = Stored{operation.version, 0, 0};
        break;
    case 'R':
        model[operation.id].version = operation.version;
        break;
    case 'D':
        model.erase(operation.id);
        break;
    case 'S':
        for (uint32_t id : operation.ids)
            model[id] = Stored{id, operation.id, operation.size};
        break;
    default:
        break;
    }
}

// Kills `kills` writers, each after a random moment, and checks the file
// after each.
void KillRepeatedly(uint32_t seed, int kills)
{
    testfiles::TempFolder folder;
    const std::string path = folder.File("Crash.db");
    {
        StoreSession session(path);
        ASSERT_EQ(session.Result(), kStoreOK);
    }
    std::mt19937 random(seed);
    std::map<uint32_t, Stored> model;
    std::set<uint32_t> droppedScopes;
    int returned = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " kill " + std::to_string(kill));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t childSeed = uint32_t(random());
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::close(fds[0]);
            WriteUntilKilled(path, childSeed, uint32_t(kill + 1) * 1000000u, fds[1]);
        }
        ::close(fds[1]);
        // The random moment counts from the child's first returned operation,
        // so that every kill meets a writer at work however busy the machine.
        std::string output;
        char buffer[4096];
        while (output.find("\nOK\n") == std::string::npos) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, size_t(n));
        }
        ::usleep(useconds_t(random() % 40000));
        ::kill(child, SIGKILL);
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // Operations that returned go into the model; the last one may be
        // in flight.
        std::istringstream lines(output);
        std::optional<Operation> inFlight;
        for (std::string line; std::getline(lines, line);) {
            ASSERT_NE(line[0], 'X') << line;
            if (line == "READY")
                continue;
            if (line == "OK") {
                ASSERT_TRUE(inFlight.has_value());
                if (inFlight->kind == 'U')
                    droppedScopes.insert(inFlight->id);
                Apply(*inFlight, model);
                inFlight.reset();
                ++returned;
            } else {
                inFlight = ParseOperation(line);
            }
        }

        StoreSession session(path, false);
        ASSERT_EQ(session.Result(), kStoreOK) << "the file does not open after the kill";
        Database database = NewDatabase();
        const std::map<uint32_t, Stored> stored = ReadAll(*database);

        // The operation in flight is there whole or not at all.
        if (inFlight) {
            const Operation& operation = *inFlight;
            switch (operation.kind) {
            case 'A':
            case 'R':
                if (stored.count(operation.id) != 0 && stored.at(operation.id).version == operation.version)
                    Apply(operation, model);
                break;
            case 'D':
                if (stored.count(operation.id) == 0)
                    Apply(operation, model);
                break;
            case 'S': {
                size_t present = 0;
                for (uint32_t id : operation.ids)
                    present += stored.count(id);
                EXPECT_TRUE(present == 0 || present == operation.size)
                    << present << " of the " << operation.size << " records of a scope in flight";
                if (present == operation.size)
                    Apply(operation, model);
                break;
            }
            case 'U':
                droppedScopes.insert(operation.id);
                break;
            }
        }
        EXPECT_EQ(stored, model) << "after " << returned << " returned operations";
        for (const auto& [id, record] : stored)
            EXPECT_EQ(droppedScopes.count(record.scope), 0u) << "record " << id << " of a dropped scope";
        model = stored; // go on from the file, so that one fault is reported once
        if (HaveSqlite3Program())
            EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check"), "ok");
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GE(returned, kills) << "a writer was killed before any operation returned";
}

// 90 kills in parts of 18, so that each part stays short under the
// sanitizers; every part starts from a new file with seeds of its own.
class KilledWriters : public ::testing::TestWithParam<uint32_t> {};

TEST_P(KilledWriters, LoseNothingThatReturned)
{
    KillRepeatedly(GetParam(), 18);
}

INSTANTIATE_TEST_SUITE_P(Parts, KilledWriters, ::testing::Values(101u, 202u, 303u, 404u, 505u));

} // namespace
